// The debris materials: ten rows of constants that set a piece's physics and look, and the
// mapping from the Material option to a row.
#pragma once

#include <array>

namespace fx {

/// One material. Lengths are frame heights, times seconds; each field reaches the uniform of
/// the same name (the simulation fields the simulation program, the drawing fields the render
/// program, mLife both).
struct DebrisMaterial {
    float mG;        ///< gravity, uv/s²; [0, 0.5) drifts with a small random gravity, < 0 rises
    float mTau;      ///< drag time constant, s
    float mInherit;  ///< share of the body velocity taken along at birth
    float mPop;      ///< outward kick at birth
    float mSpin;     ///< spin strength
    float mFlutA;    ///< flutter amplitude
    float mFlutW;    ///< flutter angular frequency, rad/s
    float mStretch;  ///< stretching along the direction of travel
    float mExpand;   ///< growth over the piece's life
    float mTwinkle;  ///< flicker
    float mAdditive; ///< share drawn as light (glow) rather than matter
    float mLife;     ///< life span, s
    float mSizeMin;  ///< smallest half-extent, frame heights
    float mSizeMax;  ///< largest half-extent, frame heights
    float mSpawn;    ///< birth-rate factor
    float mDrip;     ///< drips allowed when > 0
    float mQuant;    ///< snapped to a pixel grid when > 0.5
    float mTurb;     ///< turbulence
    int mShape;    ///< 0 fragment, 1 polygon, 2 leaf, 3 droplet, 4 gas, 5 mote, 6 spark, 7 grain, 8
                   ///< pixel
    float mSizeBy; ///< > 0: violent moves make bigger chunks; < 0: smaller drops
    float mRest;   ///< restitution of bounces
    float mFric;   ///< friction
    float mCollide; ///< collisions on when > 0
};

constexpr int kDebrisMaterialCount = 10;

/// The rows of the preset table. A plain enum: an effect's auto material setting is any integer,
/// clamped to these rows.
enum DebrisMaterialRow : int {
    kDebrisRowFragment = 0,
    kDebrisRowSolid = 1,
    kDebrisRowLeafPaper = 2,
    kDebrisRowWater = 3,
    kDebrisRowViscous = 4,
    kDebrisRowGasFire = 5,
    kDebrisRowLight = 6,
    kDebrisRowSparks = 7,
    kDebrisRowSandDust = 8,
    kDebrisRowDigital = 9,
};

/// The rows in order: Fragment, Solid, Leaf Paper, Water, Viscous, Gas Fire, Light, Sparks,
/// Sand Dust, Digital.
const std::array<DebrisMaterial, kDebrisMaterialCount>& debrisMaterials();

/// Entries of the Material option before the rows: "None" (no debris) and "Auto" (the effect's
/// auto material); the entries from kMaterialEntryFirstRow on are the rows in order.
inline constexpr int kMaterialEntryNone = 0;
inline constexpr int kMaterialEntryAuto = 1;
inline constexpr int kMaterialEntryFirstRow = 2;

/// Entry index of the Material option: the value rounded half away from zero; 0 ("None") for a
/// value that is not finite. Values far outside the option list are held just outside it, which
/// selects the same row as any other value beyond that end.
int debrisMaterialEntry(float materialValue);

/// Whether the layer is wanted: an entry other than "None" and an amount above 0.001 (a NaN
/// amount is not above it).
bool debrisWanted(int entry, float amount);

/// Row of an entry: entry − 2 for "Fragment" and later, the effect's auto material for "Auto"
/// (and below), always held within 0..9.
int debrisMaterialRow(int entry, int autoMaterial);

} // namespace fx
