#include "render/ropeSimulation.h"

#include <algorithm>

#include "gl/shaderTexts.h"
#include "render/mesh.h"

namespace {

constexpr float kDamping = 0.98f;
constexpr float kGravity = 19.81f;

void buildPass(ShaderProgram& program, const char* vertexName, const char* fragmentName) {
    program.build(shaderText(vertexName), shaderText(fragmentName));
}

}  // namespace

RopeSimulation::~RopeSimulation() { release(); }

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

void RopeSimulation::setup(int n, int m, const RopeAnchor* ropeAnchors, float slack, int passes) {
    release();
    pointsPerRope = n;
    ropeCount = m;
    iterations = passes;
    ring = 2;
    anchors.assign(ropeAnchors, ropeAnchors + m);
    restLength = (anchors[0].end - anchors[0].start).length() / static_cast<float>(n - 1) * slack;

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
    for (RenderTarget& target : targets) {
        target.create(n, m, GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT, positions.data());
    }

    // Inner points hang on both neighbours; the first and last are pinned.
    std::vector<float> mask(static_cast<size_t>(n) * m * 4);
    for (int r = 0; r < m; ++r) {
        for (int j = 0; j < n; ++j) {
            float* texel = &mask[(static_cast<size_t>(r) * n + j) * 4];
            const bool pinned = j == 0 || j == n - 1;
            texel[0] = pinned ? 0.0f : 0.5f;
            texel[1] = pinned ? 0.0f : 1.0f;
            texel[2] = pinned ? 0.0f : 0.5f;
            texel[3] = 1.0f;
        }
    }
    maskCopy = mask;
    pinnedAnchors = anchors;
    glGenTextures(1, &maskTexture);
    glBindTexture(GL_TEXTURE_2D, maskTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F_ARB, n, m, 0, GL_RGBA, GL_FLOAT, mask.data());
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);

    buildPass(verletProgram, "rope_pass.vert", "rope_verlet.frag");
    buildPass(constraintProgram, "rope_pass.vert", "rope_constraint.frag");
    buildPass(drawProgram, "rope_draw.vert", "rope_draw.frag");

    pointBuffer = new RenderVertexArray();
    pointBuffer->create(n * m, 4, GL_FLOAT);
}

void RopeSimulation::pinEnds() {
    const int n = pointsPerRope;
    for (RenderTarget& target : targets) {
        glBindTexture(GL_TEXTURE_2D, target.colorTexture);
        for (int r = 0; r < ropeCount; ++r) {
            const RopeAnchor& a = anchors[static_cast<size_t>(r)];
            const float start[4] = {a.start.x, a.start.y, a.start.z, 1.0f};
            const float end[4] = {a.end.x, a.end.y, a.end.z, 1.0f};
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, r, 1, 1, GL_RGBA, GL_FLOAT, start);
            glTexSubImage2D(GL_TEXTURE_2D, 0, n - 1, r, 1, 1, GL_RGBA, GL_FLOAT, end);
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    pinnedAnchors = anchors;
}

bool RopeSimulation::linked(int r, int j) const {
    const float* a = &maskCopy[(static_cast<size_t>(r) * pointsPerRope + j) * 4];
    const float* b = a + 4;
    return a[2] > 0.0f || b[0] > 0.0f;  // a pulls towards its next, or b towards its previous
}

void RopeSimulation::carryRopesWithJumpedAnchors() {
    const int n = pointsPerRope;
    std::vector<float> shift;  // per point, xyz, only built when needed
    for (int r = 0; r < ropeCount; ++r) {
        const Vector3 ds = anchors[static_cast<size_t>(r)].start - pinnedAnchors[static_cast<size_t>(r)].start;
        const Vector3 de = anchors[static_cast<size_t>(r)].end - pinnedAnchors[static_cast<size_t>(r)].end;
        if (ds.length() <= kAnchorJump && de.length() <= kAnchorJump) continue;
        if (shift.empty()) shift.assign(static_cast<size_t>(n) * ropeCount * 3, 0.0f);

        // The piece hanging from each end moves with that end; a whole rope
        // between both ends is carried along proportionally.
        int headEnd = 0;  // last point still joined to the start
        while (headEnd < n - 1 && linked(r, headEnd)) ++headEnd;
        int tailStart = n - 1;  // first point still joined to the end
        while (tailStart > 0 && linked(r, tailStart - 1)) --tailStart;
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
    if (shift.empty()) return;

    std::vector<float> texels(static_cast<size_t>(n) * ropeCount * 4);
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

void RopeSimulation::step(float dt, GLuint heightTexture, float terrainSize, bool readBack) {
    if (!pointBuffer) return;  // not set up
    carryRopesWithJumpedAnchors();

    // The passes write every texel whatever the frame left behind: no
    // culling, depth, stencil, blending or masking.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    ring = (ring + 1) % 3;
    RenderTarget& newest = targets[(ring + 2) % 3];
    RenderTarget& oldest = targets[(ring + 1) % 3];
    RenderTarget& out = targets[ring];

    out.beginRender();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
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

    pinEnds();

    for (int s = 0; s < iterations; ++s) {
        RenderTarget& source = (s % 2 == 0) ? out : targets[3];
        RenderTarget& destination = (s % 2 == 0) ? targets[3] : out;
        destination.beginRender();
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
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
        if (readBack && s == iterations - 1) {
            pointBuffer->readFramebuffer(GL_COLOR_ATTACHMENT0_EXT, pointsPerRope, ropeCount);
        }
        destination.endRender();
    }
    glPopAttrib();
}

void RopeSimulation::draw(int firstRope, int endRope, float brightness) {
    if (!pointBuffer) return;  // not set up
    firstRope = std::max(firstRope, 0);
    endRope = std::min(endRope, static_cast<int>(ropeCount));
    const int n = pointsPerRope;
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.1f);

    std::vector<std::uint32_t> indices;
    indices.reserve(static_cast<size_t>(2 * (n - 1) * std::max(0, endRope - firstRope)));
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
    glDisable(GL_ALPHA_TEST);
}

void RopeSimulation::setMaskTexel(int rope, int point, float r, float g, float b, float a) {
    if (!maskTexture || rope < 0 || rope >= ropeCount || point < 0 || point >= pointsPerRope) return;
    const float texel[4] = {r, g, b, a};
    std::copy(texel, texel + 4, &maskCopy[(static_cast<size_t>(rope) * pointsPerRope + point) * 4]);
    glBindTexture(GL_TEXTURE_2D, maskTexture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, point, rope, 1, 1, GL_RGBA, GL_FLOAT, texel);
}
