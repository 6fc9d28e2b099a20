/*
 * Runs rope physics on the graphics card and draws the result. setup lays straight ropes into four
 * float render targets and a mask texture, and keeps CPU copies of the mask and the anchors. step
 * moves the history ring by one target, runs a Verlet pass, writes the current anchors into the
 * rope ends, then ping-pongs constraint passes between the newest target and scratch target 3, and
 * can read the last pass into pointBuffer. settle computes many such steps on the processor across
 * up to four threads and uploads the states, so later steps carry on from them. step, warmUp,
 * settle and draw return at once while pointBuffer is null, so setup must come first.
 */
#include "render/ropeSimulation.h"

#include <algorithm>
#include <cmath>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gl/glObjects.h"
#include "gl/passState.h"
#include "gl/shaderTexts.h"
#include "render/mesh.h"

namespace {

// Both passes use these: the GPU Verlet pass gets them as uniforms k and g, and settle applies
// them per step on the CPU.
constexpr float kDamping = 0.98f;
constexpr float kGravity = 19.81f;

void buildPass(ShaderProgram& program, const char* vertexName, const char* fragmentName) {
    program.build(shaderText(vertexName), shaderText(fragmentName));
}

}  // namespace

RopeSimulation::~RopeSimulation() { release(); }

// After this pointBuffer is null, which step, settle, warmUp and draw take as "not set up". setup
// calls it first, so a second setup frees the first one's mask texture and vertex array.
void RopeSimulation::release() {
    if (maskTexture) {
        glDeleteTextures(1, &maskTexture);
        maskTexture = 0;
    }
    anchors.clear();
    pinnedAnchors.clear();
    maskCopy.clear();
    if (pointBuffer) {
        pointBuffer->destroy();
        delete pointBuffer;
        pointBuffer = nullptr;
    }
}

// Preconditions: n >= 2, because positions divide by n - 1; m >= 1, because restLength reads
// anchors[0]; ropeAnchors holds m entries.
void RopeSimulation::setup(int n, int m, const RopeAnchor* ropeAnchors, float slack, int passes) {
    release();
    pointsPerRope = n;
    ropeCount = m;
    ropesInUse = m;
    iterations = passes;
    // The first step moves ring to 0, so it writes targets[0] and reads targets[2] as newest and
    // targets[1] as oldest.
    ring = 2;
    anchors.assign(ropeAnchors, ropeAnchors + m);
    // Every rope shares rope 0's rest distance. For example, a span of 100 with n = 11 and slack
    // 1.1 gives 100 / 10 * 1.1 = 11.
    restLength = (anchors[0].end - anchors[0].start).length() / static_cast<float>(n - 1) * slack;

    // Row r, column j holds point j of rope r as (x, y, z, 1), four floats per texel.
    std::vector<float> positions(static_cast<size_t>(n) * m * 4);
    for (int r = 0; r < m; ++r) {
        const Vector3 a = anchors[static_cast<size_t>(r)].start;
        const Vector3 span = anchors[static_cast<size_t>(r)].end - a;
        for (int j = 0; j < n; ++j) {
            const Vector3 p = a + (static_cast<float>(j) / static_cast<float>(n - 1)) * span;
            float* texel = &positions[(static_cast<size_t>(r) * n + j) * 4];
            texel[0] = p.x;
            texel[1] = p.y;
            texel[2] = p.z;
            texel[3] = 1.0f;
        }
    }
    // All four targets start identical, so the first Verlet pass sees oldest == newest and the
    // ropes start at rest.
    for (RenderTarget& target : targets) {
        target.create(n, m, GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT, positions.data());
    }

    // Inner points hang on both neighbours; the first and last are pinned.
    std::vector<float> mask(static_cast<size_t>(n) * m * 4);
    for (int r = 0; r < m; ++r) {
        for (int j = 0; j < n; ++j) {
            float* texel = &mask[(static_cast<size_t>(r) * n + j) * 4];
            const bool pinned = j == 0 || j == n - 1;
            // Channel 0 is the pull towards the previous point, channel 1 above 0.5 lets the point
            // move, and channel 2 is the pull towards the next point. settle, linked and endFree
            // read the channels this way.
            texel[0] = pinned ? 0.0f : 0.5f;
            texel[1] = pinned ? 0.0f : 1.0f;
            texel[2] = pinned ? 0.0f : 0.5f;
            texel[3] = 1.0f;
        }
    }
    // maskCopy must mirror the texture; setMaskTexel updates both.
    maskCopy = mask;
    pinnedAnchors = anchors;
    // With pinsWritten false, the first pinEnds writes every end whatever pinnedAnchors says.
    pinsWritten = false;
    TextureDescription maskDescription;
    // Nearest filtering makes each point read exactly its own mask texel.
    maskDescription.minFilter = maskDescription.magFilter = GL_NEAREST;
    maskDescription.wrap = GL_CLAMP;
    // Half floats hold 0, 0.5 and 1 exactly, so the shaders see the same values as maskCopy.
    maskDescription.internalFormat = GL_RGBA16F_ARB;
    maskDescription.width = n;
    maskDescription.height = m;
    maskDescription.type = GL_FLOAT;
    maskDescription.pixels = mask.data();
    maskTexture = makeTexture(maskDescription);

    buildPass(verletProgram, "rope_pass.vert", "rope_verlet.frag");
    buildPass(constraintProgram, "rope_pass.vert", "rope_constraint.frag");
    buildPass(drawProgram, "rope_draw.vert", "rope_draw.frag");

    // There is one four-float vertex per texel, in row order, so vertex r * n + j is point j of
    // rope r. draw relies on this.
    pointBuffer = new RenderVertexArray();
    pointBuffer->create(n * m, 4, GL_FLOAT);
}

// The test is channel 1 above 0.5, the same test settle uses for moves.
bool RopeSimulation::endFree(int r, int j) const {
    return maskCopy[(static_cast<size_t>(r) * pointsPerRope + j) * 4 + 1] > 0.5f;
}

void RopeSimulation::pinEnds() {
    // A held end keeps its texel through every pass (the passes copy the
    // points that may not move), so only the ends whose anchor moved since
    // they were last written, and ends the mask lets move, are written.
    const int n = pointsPerRope;
    for (int r = 0; r < ropeCount; ++r) {
        const RopeAnchor& a = anchors[static_cast<size_t>(r)];
        const RopeAnchor& pinned = pinnedAnchors[static_cast<size_t>(r)];
        // The anchor comparisons are exact, so any change at all rewrites that end.
        const bool writeStart = !pinsWritten || !(a.start == pinned.start) || endFree(r, 0);
        const bool writeEnd = !pinsWritten || !(a.end == pinned.end) || endFree(r, n - 1);
        if (!writeStart && !writeEnd) continue;
        const float start[4] = {a.start.x, a.start.y, a.start.z, 1.0f};
        const float end[4] = {a.end.x, a.end.y, a.end.z, 1.0f};
        // The end is written into all four targets. Whichever target a later pass reads as history
        // or source then already holds the anchor.
        for (RenderTarget& target : targets) {
            glBindTexture(GL_TEXTURE_2D, target.colorTexture);
            if (writeStart) glTexSubImage2D(GL_TEXTURE_2D, 0, 0, r, 1, 1, GL_RGBA, GL_FLOAT, start);
            if (writeEnd) glTexSubImage2D(GL_TEXTURE_2D, 0, n - 1, r, 1, 1, GL_RGBA, GL_FLOAT, end);
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // From here on, only anchors that change again, or free ends, cause writes.
    pinnedAnchors = anchors;
    pinsWritten = true;
}

// Precondition: j <= n - 2, because it reads texel j + 1. After the cut shown in the header
// (channel 2 of p is 0, channel 0 of p + 1 is 0), linked(r, p) is false.
bool RopeSimulation::linked(int r, int j) const {
    const float* a = &maskCopy[(static_cast<size_t>(r) * pointsPerRope + j) * 4];
    const float* b = a + 4;
    return a[2] > 0.0f || b[0] > 0.0f;  // a pulls towards its next, or b towards its previous
}

// Adds a per-point offset to all three history targets for every rope whose start or end moved
// more than kAnchorJump since pinEnds last wrote it. pinnedAnchors is left alone, so the pinEnds
// call later in step still sees the change and writes the new ends.
void RopeSimulation::carryRopesWithJumpedAnchors() {
    const int n = pointsPerRope;
    std::vector<float> shift;  // per point, xyz, only built when needed
    for (int r = 0; r < ropeCount; ++r) {
        const Vector3 ds = anchors[static_cast<size_t>(r)].start - pinnedAnchors[static_cast<size_t>(r)].start;
        const Vector3 de = anchors[static_cast<size_t>(r)].end - pinnedAnchors[static_cast<size_t>(r)].end;
        if (ds.length() <= kAnchorJump && de.length() <= kAnchorJump) continue;
        // The offset array is built only once a rope needs it. Ropes that did not jump keep zero
        // offsets.
        if (shift.empty()) shift.assign(static_cast<size_t>(n) * ropeCount * 3, 0.0f);

        // The piece hanging from each end moves with that end; a whole rope
        // between both ends is carried along proportionally.
        int headEnd = 0;  // last point still joined to the start
        while (headEnd < n - 1 && linked(r, headEnd)) ++headEnd;
        int tailStart = n - 1;  // first point still joined to the end
        while (tailStart > 0 && linked(r, tailStart - 1)) --tailStart;
        // Intact rope, n = 5, ds = (60,0,0), de = 0: point 2 gets ds + 0.5 * (de - ds) = (30,0,0).
        // Cut between 2 and 3 with n = 6: headEnd stops at 2 and tailStart at 3, so points 0..2
        // get ds and points 3..5 get de.
        for (int j = 0; j < n; ++j) {
            Vector3 d;
            if (headEnd == n - 1) {
                d = ds + (static_cast<float>(j) / static_cast<float>(n - 1)) * (de - ds);
            } else if (j <= headEnd) {
                d = ds;
            } else if (j >= tailStart) {
                d = de;
            }
            float* out = &shift[(static_cast<size_t>(r) * n + j) * 3];
            out[0] = d.x;
            out[1] = d.y;
            out[2] = d.z;
        }
    }
    // When no anchor jumped, nothing is read back from the GPU.
    if (shift.empty()) return;

    std::vector<float> texels(static_cast<size_t>(n) * ropeCount * 4);
    // Only the three history targets are shifted. Each gets the same offset, so the difference
    // between consecutive states, which the Verlet pass turns into motion, stays as it was.
    for (int k = 0; k < 3; ++k) {
        glBindTexture(GL_TEXTURE_2D, targets[k].colorTexture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
        for (size_t i = 0; i < static_cast<size_t>(n) * ropeCount; ++i) {
            texels[4 * i] += shift[3 * i];
            texels[4 * i + 1] += shift[3 * i + 1];
            texels[4 * i + 2] += shift[3 * i + 2];
        }
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, n, ropeCount, GL_RGBA, GL_FLOAT, texels.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The order matters. First the jumped pieces are carried, so the Verlet pass reads shifted states.
// Then the Verlet pass runs, then pinEnds, then the constraint passes.
void RopeSimulation::step(float dt, GLuint heightTexture, float terrainSize, bool readBack) {
    if (!pointBuffer) return;  // not set up
    carryRopesWithJumpedAnchors();

    // The passes write every texel whatever the frame left behind: no
    // culling, depth, stencil, blending or masking.
    // Only the rows of the ropes in use are computed (a scissor keeps the
    // quad's texture coordinates as they are).
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    // For example, ropesInUse = 7 of 10 scissors the passes to rows 0..6. Rows 7..9 of the written
    // targets keep whatever they held.
    const int rows = std::clamp(static_cast<int>(ropesInUse), 0, static_cast<int>(ropeCount));
    glScissor(0, 0, pointsPerRope, rows);
    if (rows < ropeCount)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    // With ring at 2, ring becomes 0: newest is targets[2], oldest is targets[1], and targets[0],
    // the state three steps back, is overwritten.
    ring = (ring + 1) % 3;
    RenderTarget& newest = targets[(ring + 2) % 3];
    RenderTarget& oldest = targets[(ring + 1) % 3];
    RenderTarget& out = targets[ring];

    // Every pass draws a quad over the whole target, so no target is cleared
    // first (the clear colour stays black, as callers have found it).
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    out.beginRender();
    verletProgram.bind();
    verletProgram.bindTexture("t0", GL_TEXTURE_2D, oldest.colorTexture);
    verletProgram.bindTexture("t1", GL_TEXTURE_2D, newest.colorTexture);
    verletProgram.bindTexture("t2", GL_TEXTURE_2D, maskTexture);
    verletProgram.setUniform1f("t", dt);
    verletProgram.setUniform1f("k", kDamping);
    verletProgram.setUniform1f("g", kGravity);
    drawFullScreenQuad();
    out.endRender();
    verletProgram.unbind();

    // This runs after the Verlet pass, so the Verlet output and every history target carry the
    // current anchors before the constraint passes read them.
    pinEnds();

    // Even passes go from out to targets[3], odd passes from targets[3] back to out. Out becomes
    // the next step's newest, so it keeps the result of the last odd pass, or the Verlet output
    // when iterations < 2.
    for (int s = 0; s < iterations; ++s) {
        RenderTarget& source = (s % 2 == 0) ? out : targets[3];
        RenderTarget& destination = (s % 2 == 0) ? targets[3] : out;
        destination.beginRender();
        constraintProgram.bind();
        constraintProgram.bindTexture("t0", GL_TEXTURE_2D, source.colorTexture);
        constraintProgram.bindTexture("t1", GL_TEXTURE_2D, maskTexture);
        constraintProgram.bindTexture("t2", GL_TEXTURE_2D, heightTexture);
        constraintProgram.setUniform1f("x", 1.0f / static_cast<float>(pointsPerRope - 1));
        constraintProgram.setUniform1f("d", restLength);
        constraintProgram.setUniform1f("s", terrainSize);
        // The relaxation strength follows the frame time, so the cables sag
        // the same at any frame rate.
        constraintProgram.setUniform1f("t", dt);
        drawFullScreenQuad();
        constraintProgram.unbind();
        // The read happens while the last pass's framebuffer is still bound, and covers only the
        // rows in use.
        if (readBack && s == iterations - 1) {
            pointBuffer->readFramebuffer(GL_COLOR_ATTACHMENT0_EXT, pointsPerRope, rows);
        }
        destination.endRender();
    }
    glPopAttrib();
}

void RopeSimulation::warmUp(GLuint heightTexture) {
    if (!pointBuffer) return;
    // All drawing goes into this spare target and array. The passes read only targets 0 and 1, the
    // mask and the height texture, so no rope state and no pointBuffer is written.
    RenderTarget spare;
    spare.create(pointsPerRope, ropeCount, targets[0].internalFormat, targets[0].format, targets[0].type, nullptr);
    RenderVertexArray points;
    points.create(pointsPerRope * ropeCount, 4, GL_FLOAT);

    // The state of step().
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    spare.beginRender();
    verletProgram.bind();
    verletProgram.bindTexture("t0", GL_TEXTURE_2D, targets[0].colorTexture);
    verletProgram.bindTexture("t1", GL_TEXTURE_2D, targets[1].colorTexture);
    verletProgram.bindTexture("t2", GL_TEXTURE_2D, maskTexture);
    drawFullScreenQuad();
    verletProgram.unbind();
    // The constraint pass draws over the Verlet output in the same spare target, followed by the
    // same kind of read-back step uses.
    constraintProgram.bind();
    constraintProgram.bindTexture("t0", GL_TEXTURE_2D, targets[0].colorTexture);
    constraintProgram.bindTexture("t1", GL_TEXTURE_2D, maskTexture);
    constraintProgram.bindTexture("t2", GL_TEXTURE_2D, heightTexture);
    drawFullScreenQuad();
    constraintProgram.unbind();
    points.readFramebuffer(GL_COLOR_ATTACHMENT0_EXT, pointsPerRope, ropeCount);
    spare.endRender();
    glPopAttrib();

    // The spare array and target are freed before returning.
    points.destroy();
    spare.release();
}

namespace {

// Bilinear ground height as the constraint pass samples it: the height
// texture (n x n, clamped at its edges) holds the height at x index i,
// y index j in column j of row i.
struct GroundSampler {
    std::vector<float> heights;
    int n = 0;
    float size = 1.0f;

    // World y picks the column and world x the row; a world range of [-size/2, size/2] maps to [0,
    // 1]. The expression for u reduces to cellU * (n - 1). For example, n = 257, size = 1000 and y
    // = 0 give cellU = 0.5 and u = 128, exactly column 128.
    float at(float x, float y) const {
        // Without heights it returns a very low value, so the ground clamp never lifts a point.
        if (n == 0) return -1e30f;
        const float cellU = y / size + 0.5f;
        const float cellV = x / size + 0.5f;
        const float grid = static_cast<float>(n);
        const float u = ((cellU * (grid - 1.0f) + 0.5f) / grid) * grid - 0.5f;
        const float v = ((cellV * (grid - 1.0f) + 0.5f) / grid) * grid - 0.5f;
        const float u0 = std::floor(u), v0 = std::floor(v);
        const float fu = u - u0, fv = v - v0;
        // Indices past either edge are clamped to the edge texel, so points off the map see the
        // border height.
        auto texel = [&](float col, float row) {
            const int c = std::clamp(static_cast<int>(col), 0, n - 1);
            const int r = std::clamp(static_cast<int>(row), 0, n - 1);
            return heights[static_cast<size_t>(r) * n + c];
        };
        // a blends columns u0 and u0 + 1 along row v0, b does the same on row v0 + 1, and fv
        // blends the two rows.
        const float a = texel(u0, v0) + fu * (texel(u0 + 1.0f, v0) - texel(u0, v0));
        const float b = texel(u0, v0 + 1.0f) + fu * (texel(u0 + 1.0f, v0 + 1.0f) - texel(u0, v0 + 1.0f));
        return a + fv * (b - a);
    }
    // The highest texel anywhere in the square box around the points
    // (a bound of what at() can return there).
    float highestIn(float minX, float maxX, float minY, float maxY) const {
        // index(w) equals floor(u) in at(). Padding by -1 and +2 covers both texels at() can
        // sample for any point in the range.
        if (n == 0) return -1e30f;
        auto index = [&](float w) {
            const float cell = w / size + 0.5f;
            return static_cast<int>(std::floor(cell * static_cast<float>(n - 1)));
        };
        const int r0 = std::clamp(index(minX) - 1, 0, n - 1), r1 = std::clamp(index(maxX) + 2, 0, n - 1);
        const int c0 = std::clamp(index(minY) - 1, 0, n - 1), c1 = std::clamp(index(maxY) + 2, 0, n - 1);
        float h = -1e30f;
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) h = std::max(h, heights[static_cast<size_t>(r) * n + c]);
        }
        return h;
    }
};

constexpr float kStiffness = 100.0f;  // as in the two simulation programs
// This caps both the relaxation strength and, divided by kStiffness, the gravity factor in settle.
constexpr float kMaxStrength = 0.5f;
// This is the height kept between a settled point and the sampled ground.
constexpr float kGroundClearance = 1.5f;

// One rope's points as three arrays, so the passes run over whole arrays.
struct RopePoints {
    // Separate x, y and z arrays let relaxPass load four consecutive points per SSE register.
    std::vector<float> x, y, z;
    explicit RopePoints(int n) : x(static_cast<size_t>(n)), y(static_cast<size_t>(n)), z(static_cast<size_t>(n)) {}
};

// Where a point may meet the ground: below `floor`, or further than
// `margin` from (homeX, homeY) across.
struct GroundBounds {
    const float* homeX;
    const float* homeY;
    const float* floor;
    float margin;
};

// One relaxation pass over the inner points 1 .. n - 2, as the constraint
// program computes it. Four points at a time where the processor has SSE:
// the same operations in the same order. The ground is left to the caller;
// returns whether a moved point may meet it.
bool relaxPass(const RopePoints& src, RopePoints& dst, int n, const float* weightPrev, const float* weightNext,
               const float* freeMask, float rest, float strength, const GroundBounds& bounds) {
    // dst must be a different array from src: every point reads its neighbours' old positions from
    // src. Points 0 and n - 1 are never written here.
    bool nearGround = false;
    const float* sx = src.x.data();
    const float* sy = src.y.data();
    const float* sz = src.z.data();
    float* dx = dst.x.data();
    float* dy = dst.y.data();
    float* dz = dst.z.data();
    int j = 1;
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f), tiny = _mm_set1_ps(1e-4f), half = _mm_set1_ps(0.5f);
    const __m128 restV = _mm_set1_ps(rest), strengthV = _mm_set1_ps(strength);
    const __m128 marginV = _mm_set1_ps(bounds.margin);
    const __m128 signBit = _mm_set1_ps(-0.0f);
    __m128 near = _mm_setzero_ps();
    // The bound j + 4 <= n - 1 keeps the loads of j - 1 .. j + 4 inside 0 .. n - 1. Any leftover
    // points go to the scalar loop below.
    for (; j + 4 <= n - 1; j += 4) {
        const __m128 px = _mm_loadu_ps(sx + j), py = _mm_loadu_ps(sy + j), pz = _mm_loadu_ps(sz + j);
        const __m128 ax = _mm_sub_ps(_mm_loadu_ps(sx + j - 1), px);
        const __m128 ay = _mm_sub_ps(_mm_loadu_ps(sy + j - 1), py);
        const __m128 az = _mm_sub_ps(_mm_loadu_ps(sz + j - 1), pz);
        const __m128 bx = _mm_sub_ps(_mm_loadu_ps(sx + j + 1), px);
        const __m128 by = _mm_sub_ps(_mm_loadu_ps(sy + j + 1), py);
        const __m128 bz = _mm_sub_ps(_mm_loadu_ps(sz + j + 1), pz);
        const __m128 la =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, ax), _mm_mul_ps(ay, ay)), _mm_mul_ps(az, az)));
        const __m128 lb =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(bx, bx), _mm_mul_ps(by, by)), _mm_mul_ps(bz, bz)));
        // When la is below 1e-4 the quotient may be infinite or NaN. The compare mask clears that
        // lane to 0.0, matching the scalar branch.
        const __m128 fa = _mm_andnot_ps(
            _mm_cmplt_ps(la, tiny), _mm_mul_ps(_mm_loadu_ps(weightPrev + j), _mm_sub_ps(one, _mm_div_ps(restV, la))));
        const __m128 fb = _mm_andnot_ps(
            _mm_cmplt_ps(lb, tiny), _mm_mul_ps(_mm_loadu_ps(weightNext + j), _mm_sub_ps(one, _mm_div_ps(restV, lb))));
        // This is an all-ones lane mask where the point may move. It selects the moved or the
        // unmoved position for each lane.
        const __m128 free = _mm_cmpgt_ps(_mm_loadu_ps(freeMask + j), half);
        const __m128 mx = _mm_add_ps(px, _mm_mul_ps(strengthV, _mm_add_ps(_mm_mul_ps(fa, ax), _mm_mul_ps(fb, bx))));
        const __m128 my = _mm_add_ps(py, _mm_mul_ps(strengthV, _mm_add_ps(_mm_mul_ps(fa, ay), _mm_mul_ps(fb, by))));
        const __m128 mz = _mm_add_ps(pz, _mm_mul_ps(strengthV, _mm_add_ps(_mm_mul_ps(fa, az), _mm_mul_ps(fb, bz))));
        const __m128 nx = _mm_or_ps(_mm_and_ps(free, mx), _mm_andnot_ps(free, px));
        const __m128 ny = _mm_or_ps(_mm_and_ps(free, my), _mm_andnot_ps(free, py));
        const __m128 nz = _mm_or_ps(_mm_and_ps(free, mz), _mm_andnot_ps(free, pz));
        _mm_storeu_ps(dx + j, nx);
        _mm_storeu_ps(dy + j, ny);
        _mm_storeu_ps(dz + j, nz);
        // Clearing the sign bit gives the absolute offset from the point's home.
        const __m128 offX = _mm_andnot_ps(signBit, _mm_sub_ps(nx, _mm_loadu_ps(bounds.homeX + j)));
        const __m128 offY = _mm_andnot_ps(signBit, _mm_sub_ps(ny, _mm_loadu_ps(bounds.homeY + j)));
        const __m128 low = _mm_or_ps(_mm_cmplt_ps(nz, _mm_loadu_ps(bounds.floor + j)),
                                     _mm_or_ps(_mm_cmpgt_ps(offX, marginV), _mm_cmpgt_ps(offY, marginV)));
        near = _mm_or_ps(near, _mm_and_ps(free, low));
    }
    nearGround = _mm_movemask_ps(near) != 0;
#endif
    for (; j < n - 1; ++j) {
        const float px = sx[j], py = sy[j], pz = sz[j];
        const float ax = sx[j - 1] - px, ay = sy[j - 1] - py, az = sz[j - 1] - pz;
        const float bx = sx[j + 1] - px, by = sy[j + 1] - py, bz = sz[j + 1] - pz;
        const float la = std::sqrt(ax * ax + ay * ay + az * az);
        const float lb = std::sqrt(bx * bx + by * by + bz * bz);
        // A positive factor pulls towards the neighbour, a negative one pushes away. For example,
        // with rest 10, la 12, weight 0.5 and strength 0.5, fa = 0.0833 and the point moves 0.5
        // units towards its previous neighbour.
        const float fa = la < 1e-4f ? 0.0f : weightPrev[j] * (1.0f - rest / la);
        const float fb = lb < 1e-4f ? 0.0f : weightNext[j] * (1.0f - rest / lb);
        const bool free = freeMask[j] > 0.5f;
        dx[j] = free ? px + strength * (fa * ax + fb * bx) : px;
        dy[j] = free ? py + strength * (fa * ay + fb * by) : py;
        dz[j] = free ? pz + strength * (fa * az + fb * bz) : pz;
        nearGround =
            nearGround || (free && (dz[j] < bounds.floor[j] || std::fabs(dx[j] - bounds.homeX[j]) > bounds.margin ||
                                    std::fabs(dy[j] - bounds.homeY[j]) > bounds.margin));
    }
    return nearGround;
}

}  // namespace

// It always starts from straight ropes laid as setup lays them, whatever the targets hold now.
// steps <= 0 does nothing.
void RopeSimulation::settle(int steps, float dt, GLuint heightTexture, float terrainSize) {
    if (!pointBuffer || steps <= 0) return;
    const int n = pointsPerRope;
    const int m = ropeCount;

    GroundSampler ground;
    ground.size = terrainSize;
    if (heightTexture) {
        GLint w = 0, h = 0;
        glBindTexture(GL_TEXTURE_2D, heightTexture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        // Only a square texture larger than 1x1 is read. Otherwise ground.n stays 0 and no ground
        // is applied.
        if (w > 1 && w == h) {
            ground.n = w;
            ground.heights.resize(static_cast<size_t>(w) * h);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_FLOAT, ground.heights.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    // At dt = 1/30 damping is 0.98. At dt = 1/60, fall = 0.000278 and strength = 0.0278. Both caps
    // apply from dt of about 0.071, where fall = 0.005 and strength = 0.5.
    const float damping = std::pow(kDamping, dt * 30.0f);
    const float fall = std::min(dt * dt, kMaxStrength / kStiffness);
    const float strength = std::min(kStiffness * dt * dt, kMaxStrength);
    const float rest = restLength;

    // Per rope: the state after the next-to-last pass of the last two steps
    // (what the history targets hold), and after the last pass (what is drawn).
    const size_t texels = static_cast<size_t>(n) * m * 4;
    std::vector<float> newest(texels), previous(texels), drawn(texels);
    // sameAs[r] is the first earlier rope with equal anchors and an identical mask row, or -1 if
    // there is none. Only ropes with -1 are computed.
    std::vector<int> sameAs(static_cast<size_t>(m), -1);
    // The ropes computed here; each of the others is the same as an earlier one.
    std::vector<int> own;
    for (int r = 0; r < m; ++r) {
        const RopeAnchor& anchor = anchors[static_cast<size_t>(r)];
        for (int q = 0; q < r; ++q) {
            if (anchors[static_cast<size_t>(q)].start == anchor.start &&
                anchors[static_cast<size_t>(q)].end == anchor.end &&
                std::equal(&maskCopy[static_cast<size_t>(q) * n * 4], &maskCopy[static_cast<size_t>(q + 1) * n * 4],
                           &maskCopy[static_cast<size_t>(r) * n * 4])) {
                sameAs[static_cast<size_t>(r)] = q;
                break;
            }
        }
        if (sameAs[static_cast<size_t>(r)] < 0) own.push_back(r);
    }

    // Every rope is settled on its own, so the ropes are shared out among
    // the processor's cores; each rope's numbers do not depend on where it
    // ran.
    auto settleRopes = [&](std::size_t first, std::size_t stride) {
        std::vector<float> weightPrev(static_cast<size_t>(n)), weightNext(static_cast<size_t>(n));
        std::vector<unsigned char> moves(static_cast<size_t>(n));
        std::vector<float> freeMask(static_cast<size_t>(n));
        std::vector<float> homeX(static_cast<size_t>(n)), homeY(static_cast<size_t>(n)), floor(static_cast<size_t>(n));
        constexpr float kHomeMargin = 50.0f;
        const GroundBounds bounds{homeX.data(), homeY.data(), floor.data(), kHomeMargin};
        RopePoints older(n), newer(n), history(n), a(n), b(n);
        for (std::size_t i = first; i < own.size(); i += stride) {
            const int r = own[i];
            const RopeAnchor& anchor = anchors[static_cast<size_t>(r)];
            const float* mask = &maskCopy[static_cast<size_t>(r) * n * 4];
            for (int j = 0; j < n; ++j) {
                weightPrev[static_cast<size_t>(j)] = mask[4 * j];
                weightNext[static_cast<size_t>(j)] = mask[4 * j + 2];
                moves[static_cast<size_t>(j)] = mask[4 * j + 1] > 0.5f;
                freeMask[static_cast<size_t>(j)] = mask[4 * j + 1];
            }
            // The inner-point check in relaxPass does not cover the ends. When either end may
            // move, every pass runs the ground clamp.
            const bool endsMove = moves[0] || moves[static_cast<size_t>(n - 1)];
            // As setup lays it: straight, the ends on the anchors.
            const Vector3 span = anchor.end - anchor.start;
            for (int j = 0; j < n; ++j) {
                const Vector3 p = anchor.start + (static_cast<float>(j) / static_cast<float>(n - 1)) * span;
                // The ends sit exactly on the anchors. older == newer, so the rope starts at rest.
                const Vector3 q = j == 0 ? anchor.start : (j == n - 1 ? anchor.end : p);
                older.x[j] = newer.x[j] = q.x;
                older.y[j] = newer.y[j] = q.y;
                older.z[j] = newer.z[j] = q.z;
                // Above the highest ground near where the point starts it cannot
                // touch the ground; only points below that, or that wandered off,
                // are sampled.
                homeX[j] = q.x;
                homeY[j] = q.y;
                floor[j] =
                    ground.highestIn(q.x - kHomeMargin, q.x + kHomeMargin, q.y - kHomeMargin, q.y + kHomeMargin) +
                    kGroundClearance;
            }

            // Each iteration is one step(): a Verlet pass into a, then iterations relaxation
            // passes alternating a→b and b→a.
            for (int k = 0; k < steps; ++k) {
                // Verlet: a <- the moved points.
                for (int j = 0; j < n; ++j) {
                    if (moves[j]) {
                        a.x[j] = newer.x[j] + (newer.x[j] - older.x[j]) * damping;
                        a.y[j] = newer.y[j] + (newer.y[j] - older.y[j]) * damping;
                        a.z[j] = newer.z[j] + (newer.z[j] - older.z[j]) * damping - kGravity * fall;
                    } else {
                        a.x[j] = newer.x[j];
                        a.y[j] = newer.y[j];
                        a.z[j] = newer.z[j];
                    }
                }
                // The copy is taken before any pass: with iterations < 2 no odd pass runs, and
                // this Verlet result is what out would hold.
                history = a;
                for (int s = 0; s < iterations; ++s) {
                    RopePoints& src = (s % 2 == 0) ? a : b;
                    RopePoints& dst = (s % 2 == 0) ? b : a;
                    // The fixed ends are copied into dst, since relaxPass writes only the inner
                    // points.
                    dst.x[0] = src.x[0];
                    dst.y[0] = src.y[0];
                    dst.z[0] = src.z[0];
                    dst.x[n - 1] = src.x[n - 1];
                    dst.y[n - 1] = src.y[n - 1];
                    dst.z[n - 1] = src.z[n - 1];
                    const bool nearGround = relaxPass(src, dst, n, weightPrev.data(), weightNext.data(),
                                                      freeMask.data(), rest, strength, bounds);
                    const float* dx = dst.x.data();
                    const float* dy = dst.y.data();
                    float* dz = dst.z.data();
                    // Only moving points are clamped, and only when relaxPass reported one may be
                    // low or the ends may move.
                    for (int j = 0; j < n && (nearGround || endsMove); ++j) {
                        if (!moves[j]) continue;
                        const bool outside =
                            std::fabs(dx[j] - homeX[j]) > kHomeMargin || std::fabs(dy[j] - homeY[j]) > kHomeMargin;
                        if (dz[j] < floor[j] || outside) {
                            dz[j] = std::max(dz[j], ground.at(dx[j], dy[j]) + kGroundClearance);
                        }
                    }
                    // The history target keeps the state after the last pass
                    // that wrote it (every odd pass).
                    if (s % 2 == 1 && s + 2 >= iterations) history = dst;
                }
                // After the swaps, older holds the previous newer, newer holds the history state,
                // and the old older becomes scratch for history, so no arrays are copied.
                std::swap(older, newer);
                std::swap(newer, history);
            }
            // This is the array the last pass wrote: b after an odd count, a after an even count
            // or none.
            RopePoints& last = (iterations % 2 == 1) ? b : a;
            for (int j = 0; j < n; ++j) {
                const size_t t = (static_cast<size_t>(r) * n + j) * 4;
                // The fourth component of each position takes the mask texel's fourth channel.
                const float w = mask[4 * j + 3];
                newest[t] = newer.x[j], newest[t + 1] = newer.y[j], newest[t + 2] = newer.z[j], newest[t + 3] = w;
                previous[t] = older.x[j], previous[t + 1] = older.y[j], previous[t + 2] = older.z[j],
                previous[t + 3] = w;
                drawn[t] = last.x[j], drawn[t + 1] = last.y[j], drawn[t + 2] = last.z[j], drawn[t + 3] = w;
            }
        }
    };
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may report 0, so this clamps to 1..4 workers.
    const std::size_t workers = std::clamp<std::size_t>(cores, 1, 4);
    std::vector<std::thread> helpers;
    // Helpers take offsets 1 .. workers - 1 and this thread takes offset 0. All helpers join
    // before the results are used.
    for (std::size_t w = 1; w < workers; ++w) helpers.emplace_back(settleRopes, w, workers);
    settleRopes(0, workers);
    for (std::thread& helper : helpers) helper.join();
    // Duplicate ropes copy their match's rows once every worker has finished.
    for (int r = 0; r < m; ++r) {
        const int q = sameAs[static_cast<size_t>(r)];
        if (q < 0) continue;
        const size_t from = static_cast<size_t>(q) * n * 4, to = static_cast<size_t>(r) * n * 4;
        std::copy(&newest[from], &newest[from] + n * 4, &newest[to]);
        std::copy(&previous[from], &previous[from] + n * 4, &previous[to]);
        std::copy(&drawn[from], &drawn[from] + n * 4, &drawn[to]);
    }

    // The ring as `steps` steps leave it: the last written target holds the
    // newest state, the one before it the previous.
    ring = (ring + steps) % 3;
    auto upload = [&](RenderTarget& target, const std::vector<float>& state) {
        glBindTexture(GL_TEXTURE_2D, target.colorTexture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, n, m, GL_RGBA, GL_FLOAT, state.data());
    };
    // The next step makes ring + 1 its output, reads ring as newest and (ring + 2) % 3 as oldest.
    // Target (ring + 1) % 3 is overwritten before it is read, so it simply gets a copy of
    // previous.
    upload(targets[ring], newest);
    upload(targets[(ring + 2) % 3], previous);
    upload(targets[(ring + 1) % 3], previous);
    upload(targets[3], drawn);
    glBindTexture(GL_TEXTURE_2D, 0);
    // All m ropes are written into pointBuffer, not just the ropesInUse.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, pointBuffer->buffer);
    glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, static_cast<GLsizeiptrARB>(texels * sizeof(float)), drawn.data());
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    // The targets now hold the current anchors at the ends, so pinEnds has nothing to rewrite
    // until they change.
    pinnedAnchors = anchors;
    pinsWritten = true;
}

// The range is clamped to 0 .. ropeCount. An empty or inverted range draws zero indices.
void RopeSimulation::draw(int firstRope, int endRope, float brightness) {
    if (!pointBuffer) return;  // not set up
    firstRope = std::max(firstRope, 0);
    endRope = std::min(endRope, static_cast<int>(ropeCount));
    const int n = pointsPerRope;
    // The alpha test drops fragments whose alpha is 0.1 or less.
    const ScopedCapability faint(GL_ALPHA_TEST, true);
    glAlphaFunc(GL_GREATER, 0.1f);

    std::vector<std::uint32_t> indices;
    indices.reserve(static_cast<size_t>(2 * (n - 1) * std::max(0, endRope - firstRope)));
    // Each rope gives n - 1 segments and none joins two ropes. For example, n = 4 and r = 2 give
    // the pairs 8-9, 9-10 and 10-11.
    for (int r = firstRope; r < endRope; ++r) {
        for (int j = 0; j < n - 1; ++j) {
            indices.push_back(static_cast<std::uint32_t>(r * n + j));
            indices.push_back(static_cast<std::uint32_t>(r * n + j + 1));
        }
    }

    drawProgram.bind();
    drawProgram.setUniform1f("S", brightness);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, pointBuffer->buffer);
    glVertexPointer(4, GL_FLOAT, 0, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDrawElements(GL_LINES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, indices.data());
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    drawProgram.unbind();
}

// Out-of-range indices, or a call before setup, are ignored. Otherwise the CPU copy and the
// texture receive the same texel, so linked, endFree and settle agree with the shaders.
void RopeSimulation::setMaskTexel(int rope, int point, float r, float g, float b, float a) {
    if (!maskTexture || rope < 0 || rope >= ropeCount || point < 0 || point >= pointsPerRope) return;
    const float texel[4] = {r, g, b, a};
    std::copy(texel, texel + 4, &maskCopy[(static_cast<size_t>(rope) * pointsPerRope + point) * 4]);
    glBindTexture(GL_TEXTURE_2D, maskTexture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, point, rope, 1, 1, GL_RGBA, GL_FLOAT, texel);
}
