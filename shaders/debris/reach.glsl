// Where a piece can draw, shared by the reach pass and both stages of the render program
// (inserted after their #version line, with FX_DEBRIS_SHAPE defined when a program is made for
// one shape).
//
// Outside its reach a piece's coverage stays at or below the drawing cut of 0.001, so leaving it
// out changes no pixel. The reach is a rectangle along the piece's path (the axis), around the
// centre its shape is drawn about, grown for pieces near the end of their life to hold the
// blurred blob they turn into. Each extent follows from the shape's coverage formula:
//   fragment    |l| >= 0.94 (largest torn radius 0.72 + 0.14 + 0.08)
//   polygon     |l| >= 0.82 (a vertex of the polygon)
//   leaf        |l.y| > 1 or |l.x| >= 0.42
//   droplet     its ellipse: |q.y| >= 1 or |q.x| >= 1 + mStretch spd 8 + blurLen
//   gas         |l| >= 2: the three lobes sum to at most 2.4e-4
//   light mote  |l| >= 6.2: the halo 0.18 / (1 + 10 |l|^2) is below 4.7e-4
//   spark       q.x <= -len, q.x >= 0.3 len or |q.y| >= 1.127 (exp(-6 q.y^2) < 5e-4)
//   grain       |l| >= 1
//   pixel       max(|lq.x|, |lq.y|) > 0.7, so |lq| > 0.99
// with l, q and lq in units of the drawn size. Where each of these is at most 5e-4, the blob of
// the end of life (0.35 x 0.85 exp(-1.6 |lf|^2) <= 5e-4 for |lf| >= 2) cannot lift the sum past
// the cut, and every later factor is at most 1. Motion blur shrinks the offset along the path by
// 1 + blurLen, which stretches the reach as much; snapping to the pixel grid moves the centre by
// less than one grid step, which widens it by one step. Every extent carries 2 % and a little
// more, for the rounding between the two stages and the drawing itself.

uniform float lastDt; // simulation step, s
uniform float aspect; // canvas width / height
uniform float mLife;
uniform float mStretch;
uniform float mExpand;
uniform float mQuant;
uniform float mFlutA;
uniform float mFlutW;
// The material shapes (mShape of the presets).
const int SHAPE_FRAGMENT = 0;
const int SHAPE_POLYGON = 1;
const int SHAPE_LEAF = 2;
const int SHAPE_DROPLET = 3;
const int SHAPE_GAS = 4;
const int SHAPE_MOTE = 5;
const int SHAPE_SPARK = 6;
const int SHAPE_GRAIN = 7;
const int SHAPE_PIXEL = 8;

#ifdef FX_DEBRIS_SHAPE
const int SHAPE = FX_DEBRIS_SHAPE;
#else
uniform int mShape;
#define SHAPE mShape
#endif

const float DCAM = 2.0; // camera distance, frame heights

struct Reach {
    vec2 mid;      ///< centre of the rectangle, aspect space
    vec2 axis;     ///< unit vector along the path
    float halfLen; ///< half its length along the axis
    float across;  ///< half its width
};

/// The reach of the piece with state texels S0, S1, S2 and depth z, for a frame centred on C.
/// Reads aspect, lastDt and the material's drawing uniforms.
Reach pieceReach(vec4 S0, vec4 S1, vec4 S2, float z, vec2 C) {
    float persp = DCAM / max(DCAM + z, 0.35);
    vec2 cp = C + (vec2(S0.x * aspect, S0.y) - C) * persp;
    vec2 vP = vec2(S0.z * aspect, S0.w) * persp;
    float spd = length(vP);
    float life = S1.x;
    float endB = 1.0 - smoothstep(0.0, 0.5, life);
    float sz = max(S2.x * persp * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB), 1e-6);
    float age = (1.0 - life) * mLife;
    float blurLen = spd * lastDt * 0.5 / max(sz, 0.0001);
    bool snapped = mQuant > 0.5;

    vec2 axis = spd > 0.0001 ? vP / spd : vec2(0.0, 1.0);
    float stretch = 1.0; // motion blur's, along the path
    float back;
    float front;
    float across;
    if (SHAPE == SHAPE_SPARK) { // the streak lies behind the spark
        float len = 1.0 + mStretch * spd * 14.0 + blurLen;
        back = len;
        front = 0.3 * len;
        across = 1.127;
    } else if (SHAPE == SHAPE_DROPLET) {
        float len = 1.0 + mStretch * spd * 8.0 + blurLen;
        back = len;
        front = len;
        across = 1.0;
    } else {
        float radius = SHAPE <= SHAPE_FRAGMENT  ? 0.94
                       : SHAPE == SHAPE_POLYGON ? 0.82
                       : SHAPE == SHAPE_LEAF    ? 1.085
                       : SHAPE == SHAPE_GAS     ? 2.0
                       : SHAPE == SHAPE_MOTE    ? 6.2
                       : SHAPE == SHAPE_GRAIN   ? 1.0
                                                : 0.99;
        // The blob is drawn from the blurred offset too: both stretch along the path.
        if (spd > 0.0001 && !snapped) stretch = 1.0 + blurLen;
        back = radius * stretch;
        front = back;
        across = radius;
    }
    if (endB > 0.0) { // the blob, a disc of radius 2, stretched like the rest where blurred
        back = max(back, 2.0 * stretch);
        front = max(front, 2.0 * stretch);
        across = max(across, 2.0);
    }
    float scale = sz * 1.02;
    float grow = 1e-5;
    vec2 centre;
    if (snapped) {
        centre = cp; // the grid cell's centre is less than one step away
        grow += max(sz, 0.004);
    } else {
        centre = cp + vec2(mFlutA / max(mFlutW, 0.001) * sin(mFlutW * age + S2.y), 0.0) * persp;
    }
    back = back * scale + grow;
    front = front * scale + grow;
    Reach r;
    r.axis = axis;
    r.halfLen = (front + back) * 0.5;
    r.mid = centre + axis * ((front - back) * 0.5);
    r.across = across * scale + grow;
    return r;
}

/// The reach pass's table: piece i in column i; row 0 (mid, axis / halfLen), row 1 (projected
/// centre, reach disc radius, halfLen / across).
vec4 reachRow0(Reach r) { return vec4(r.mid, r.axis / r.halfLen); }

/// The reach of piece i as the reach pass wrote it into `table`.
Reach readReach(sampler2D table, int i) {
    vec4 a = texelFetch(table, ivec2(i, 0), 0);
    float k = texelFetch(table, ivec2(i, 1), 0).w;
    float halfLen = 1.0 / max(length(a.zw), 1e-30);
    return Reach(a.xy, a.zw * halfLen, halfLen, halfLen / k);
}

/// Whether the reach meets the box lo..hi (aspect space).
bool reachMeets(Reach r, vec2 lo, vec2 hi) {
    // The rectangle against the box: no gap along x, y, the axis or across it.
    vec2 side = vec2(-r.axis.y, r.axis.x);
    vec2 boxMid = (lo + hi) * 0.5;
    vec2 boxHalf = (hi - lo) * 0.5;
    vec2 d = boxMid - r.mid;
    vec2 rectHalf = abs(r.axis) * r.halfLen + abs(side) * r.across;
    return all(lessThanEqual(abs(d), rectHalf + boxHalf)) &&
           abs(dot(d, r.axis)) <= r.halfLen + dot(abs(r.axis), boxHalf) &&
           abs(dot(d, side)) <= r.across + dot(abs(side), boxHalf);
}

/// Whether the piece with table rows a (row 0) and b (row 1) can draw at P: inside its reach
/// disc and its rectangle.
bool reachesPoint(vec4 a, vec4 b, vec2 P) {
    vec2 d = P - a.xy;
    float along = dot(d, a.zw);
    float side = (a.z * d.y - a.w * d.x) * b.w;
    return length(P - b.xy) <= b.z && abs(along) <= 1.0 && abs(side) <= 1.0;
}
