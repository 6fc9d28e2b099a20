/*
 * Grows lightning bolts as linked trees of segments and draws them with GL. growBolt extends a
 * chain by iterating along `next` and recurses only into side branches, drawing from the shared
 * random generator; samplePoints and boltEnd walk the main chain, and BoltNode::releaseChildren
 * takes a chain apart in a loop. buildTubeVertices and glowTexels compute the tube mesh and glow
 * texture on the processor, and makeTubeMesh and makeGlowTexture upload them. drawBoltCores binds
 * the file's single core program and tube mesh and draws one tube per segment, while drawBoltGlow
 * brackets its sprites between GlowState::beginSprites and endSprites, which switch additive
 * blending on and depth writes off and then back.
 */
#include "render/lightning.h"

#include <algorithm>
#include <cmath>

#include "gl/glObjects.h"
#include "math/random.h"
#include "render/mesh.h"

namespace {

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A random horizontal axis: x then y drawn in [-1, 1], normalized.
Vector3 randomHorizontalAxis() {
    // Two separate statements fix the draw order, x before y; as two arguments of one call their
    // order would be unspecified and the shape would no longer follow from the generator state.
    const float x = 2.0f * random01() - 1.0f;
    const float y = 2.0f * random01() - 1.0f;
    Vector3 axis(x, y, 0.0f);
    const float len = axis.length();
    // A draw of (0, 0) gives len 0 and a non-finite axis, which the callers' retry loops reject.
    return (1.0f / len) * axis;
}

}  // namespace

void BoltNode::releaseChildren() {
    // The side branch goes first; its own destructor unlinks its chain the same way, so recursion
    // depth follows how deeply branches nest, not chain length.
    branch.reset();
    // Walk the chain, detaching each node's tail before it is destroyed so no
    // destructor sees a long chain below it.
    std::unique_ptr<BoltNode> chain = std::move(next);
    while (chain) {
        std::unique_ptr<BoltNode> rest = std::move(chain->next);
        chain.reset();
        chain = std::move(rest);
    }
}

void growBolt(BoltNode* node, const BoltParameters& p, float heightLeft, Vector3 direction, int segmentsLeft,
              float weight) {
    for (;;) {
        // Each pass fills one node: its weight, its segment and possibly a branch on the next
        // node. The main chain grows by iteration, branches by recursion.
        node->weight = weight;
        // Draw order per step: length, then axis x and y, sign and radius (again on each retry),
        // then the branch test and, if it passes, the branch's axis, angle, weight and segment
        // count followed by every draw of the whole branch, before the chain's next segment.
        const float len = randomRange(p.lengthMin, p.lengthMax);

        const Vector3 d = direction.normalized();
        Vector3 seg;
        do {
            const Vector3 axis = randomHorizontalAxis();
            // A Gaussian turn with the generator's own draw order (sign, then
            // radius); a zero radius draw gives a non-finite angle and a retry.
            const float u = random01();
            const float v = random01();
            // sign is +1 or -1; u exactly 0.5 makes it 0/0, which the retry also catches. bendMean
            // plus a signed half-normal spread makes the angle a normal draw around bendMean.
            const float sign = (u - 0.5f) / std::fabs(u - 0.5f);
            const float angle = p.bendMean + p.bendDeviation * std::sqrt(-2.0f * std::log(v)) * sign;
            seg = len * transformDirection(Matrix4::rotation(angle, axis), d);
            // Flattening z shortens the segment below `len`; it is not rescaled.
            if (seg.z > 0.0f) seg.z = 0.0f;  // a bolt never rises
        } while (!isFinite(seg));

        node->segment = seg;
        const Vector3 previousDirection = direction;
        // The unnormalized segment becomes the next direction and is normalized at the top of the
        // next pass.
        direction = seg;

        // -1 is never decremented, so it stays unlimited; 3 ends after the third segment; a passed
        // 0 is not decremented either and ends after the first.
        if (segmentsLeft >= 1) --segmentsLeft;
        // seg.z is at most 0, so heightLeft falls by each segment's drop: from 50 with drops of 30
        // and 25 the second segment brings it to -5 and ends the chain, the crossing segment kept.
        heightLeft += seg.z;
        if (heightLeft <= 0.0f || segmentsLeft == 0) return;

        // The next node is made before the branch test because the branch hangs from it, starting
        // at the current segment's end.
        node->next = std::make_unique<BoltNode>(node);
        BoltNode* next = node->next.get();

        if (random01() <= p.branchProbability) {
            next->branch = std::make_unique<BoltNode>(next);
            // The branch angle is taken against the direction before the current segment. Removing
            // the axis's part along d0 and renormalizing makes it perpendicular, so the rotation
            // puts exactly `angle` between them; a zero remainder gives a non-finite axis and a
            // retry.
            const Vector3 d0 = previousDirection.normalized();
            Vector3 branchDirection;
            do {
                Vector3 axis = randomHorizontalAxis();
                axis -= dot(axis, d0) * d0;
                axis = (1.0f / axis.length()) * axis;
                const float angle = randomRange(p.branchAngleMin, p.branchAngleMax);
                branchDirection = transformDirection(Matrix4::rotation(angle, axis), d0);
            } while (!isFinite(branchDirection));
            if (branchDirection.z > 0.0f) branchDirection.z = 0.0f;
            const float branchWeight = randomRange(p.branchWeightMin, p.branchWeightMax) * weight;
            // The float draw is truncated toward zero into the segment count.
            const int branchSegments = static_cast<int>(
                randomRange(static_cast<float>(p.branchSegmentsMin), static_cast<float>(p.branchSegmentsMax)));
            // The branch gets the current heightLeft, so it ends at the same ground level as the
            // main chain.
            growBolt(next->branch.get(), p, heightLeft, branchDirection, branchSegments, branchWeight);
        }
        node = next;
    }
}

void samplePoints(bool fromEnd, const BoltNode* root, const Vector3& origin, float spacing, Vector3* out, int count,
                  float startDistance) {
    // A point lands on a segment start once at least `spacing` of path has passed; acc is reset to
    // 0, not reduced by spacing. Example spacing 50, startDistance 50, segments of 30: points at
    // path lengths 0 and 60.
    float acc = startDistance;
    Vector3 p = origin;
    if (!fromEnd) {
        int slot = 0;
        for (const BoltNode* node = root; node && count > 0; node = node->next.get()) {
            if (spacing <= acc) {
                out[slot++] = p;
                acc = 0.0f;
                --count;
            }
            acc += node->segment.length();
            p += node->segment;
        }
        return;
    }

    // This branch dereferences root, so it needs a non-empty chain; p ends on the last segment's
    // end.
    const BoltNode* node = root;
    p += node->segment;
    while (node->next) {
        node = node->next.get();
        p += node->segment;
    }
    int slot = count - 1;
    // Back up the chain towards the root; the walk ends on reaching it.
    while (node != root && count > 0) {
        // Each step records the end of `node`'s segment, then steps back through `parent`, which
        // retraces the `next` links; stopping at root means neither root's end nor origin is ever
        // recorded.
        if (spacing <= acc) {
            out[slot--] = p;
            acc = 0.0f;
            --count;
        }
        acc += node->segment.length();
        p -= node->segment;
        node = node->parent;
    }
}

Vector3 boltEnd(const BoltNode* root, const Vector3& origin) {
    Vector3 p = origin;
    // A null root gives `origin`.
    for (const BoltNode* node = root; node; node = node->next.get()) p += node->segment;
    return p;
}

void buildTubeVertices(TubeMesh& mesh, int segments, int sides) {
    mesh.segments = segments;
    mesh.sides = sides;
    // Example sides 6, segments 4: caps 2 * 6 * 3 = 36 vertices, walls 4 * 6 * 6 = 144, total 180
    // = 6 * 5 * 6.
    mesh.vertexCount = sides * (segments + 1) * 6;
    // Eight floats per vertex, all zeroed first, so the texture coordinates stay 0.
    mesh.vertices.assign(static_cast<size_t>(mesh.vertexCount) * 8, 0.0f);

    std::vector<Vector3> ring(static_cast<size_t>(sides));
    for (int i = 0; i < sides; ++i) {
        const double theta = i * 6.283185306 / sides;
        ring[static_cast<size_t>(i)] =
            Vector3(static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta)), 0.0f);
    }

    float* v = mesh.vertices.data();
    auto emit = [&v](const Vector3& position, const Vector3& normal) {
        v[0] = position.x;
        v[1] = position.y;
        v[2] = position.z;
        v[3] = normal.x;
        v[4] = normal.y;
        v[5] = normal.z;
        v += 8;  // texture coordinates stay 0
    };
    // at() wraps i modulo sides, so at(sides) is at(0) and the last sector closes the ring.
    auto at = [&ring, sides](int i) { return ring[static_cast<size_t>(i % sides)]; };

    const Vector3 down(0.0f, 0.0f, -1.0f), up(0.0f, 0.0f, 1.0f);
    // The bottom cap lists ring i, centre, ring i+1; the top cap lists i+1 before i, so the two
    // caps wind oppositely, as their normals point opposite ways.
    for (int i = 0; i < sides; ++i) {
        emit(at(i), down);
        emit(Vector3(), down);
        emit(at(i + 1), down);
    }
    for (int i = 0; i < sides; ++i) {
        emit(at(i + 1) + up, up);
        emit(up, up);
        emit(at(i) + up, up);
    }
    for (int j = 0; j < segments; ++j) {
        const Vector3 z0(0.0f, 0.0f, static_cast<float>(j) / segments);
        const Vector3 z1(0.0f, 0.0f, static_cast<float>(j + 1) / segments);
        for (int i = 0; i < sides; ++i) {
            const Vector3 a = at(i), b = at(i + 1);
            // Two triangles per wall quad: a low, a high, b high, then b high, b low, a low.
            const Vector3 corners[6] = {a + z0, a + z1, b + z1, b + z1, b + z0, a + z0};
            for (const Vector3& c : corners) emit(c, c.normalized());
        }
    }
}

std::vector<std::uint8_t> glowTexels() {
    std::vector<std::uint8_t> texels(kGlowTextureSize * kGlowTextureSize, 0);
    for (int j = 0; j < kGlowTextureSize; ++j) {
        for (int i = 0; i < kGlowTextureSize; ++i) {
            // Texel i maps to -1 + 2i/127, so texels 0 and 127, the first and last of the 128, sit
            // exactly on -1 and +1.
            const float x = -1.0f + 2.0f * i / 127.0f;
            const float y = -1.0f + 2.0f * j / 127.0f;
            const float r = std::sqrt(x * x + y * y);
            // Texels outside the unit circle stay 0.
            if (r > 1.0f) continue;
            const float r2 = r * r;
            // The polynomial in r squared is 1 at r = 0 and 1 - 22/9 + 17/9 - 4/9 = 0 at r = 1.
            const float falloff = 1.0f - (22.0f / 9.0f) * r2 + (17.0f / 9.0f) * r2 * r2 - (4.0f / 9.0f) * r2 * r2 * r2;
            // 255 * 0.17234693 ≈ 43.9, and falloff is at most 1, so no texel exceeds 43.
            texels[static_cast<size_t>(j * kGlowTextureSize + i)] =
                static_cast<std::uint8_t>(255.0f * 0.17234693f * falloff);
        }
    }
    return texels;
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

ShaderProgram coreProgram;
TubeMesh tubeMesh;

// Whether a sphere lies wholly outside the frustum (never, without one). A
// unit of margin covers the rounding of the frustum's planes.
bool outside(const Frustum* frustum, const Vector3& centre, float radius) {
    // A null frustum never culls; the sphere gets one unit of extra radius.
    return frustum && frustum->testSphere(Vector4(centre, radius + 1.0f)) == kSphereOutside;
}

// Every segment of the tree below `node`, its start at `p`.
void drawCores(const BoltNode* node, Vector3 p, float width, int tubeVertexCount, const Frustum* frustum) {
    ShaderProgram& program = coreProgram;
    for (; node; node = node->next.get()) {
        const Vector3 ends[2] = {p, p + node->segment};
        // Both ends get the same radius, so each tube is width * weight thick along its whole
        // length.
        const float radii[2] = {width * node->weight, width * node->weight};
        // The tube lies within its radius of the segment.
        if (outside(frustum, p + 0.5f * node->segment, 0.5f * node->segment.length() + radii[0])) {
            // A culled segment still advances p and still draws its branch, which starts at this
            // segment's end and may be in view.
            p += node->segment;
            if (node->branch) drawCores(node->branch.get(), p, width, tubeVertexCount, frustum);
            continue;
        }
        program.setUniform3fv("P", 2, &ends[0].x);
        program.setUniform1fv("t", 2, radii);
        // The whole tube mesh is drawn once per segment, stretched by the "P" and "t" just set.
        glDrawArrays(GL_TRIANGLES, 0, tubeVertexCount);
        p += node->segment;
        if (node->branch) drawCores(node->branch.get(), p, width, tubeVertexCount, frustum);
    }
}

void drawGlowSprites(const BoltNode* node, Vector3 p, float acc, float size, float intensity, ShaderProgram& program,
                     const Frustum* frustum) {
    // Sprites are culled with a sphere of 1.4143 * size, just over √2 times size, the distance
    // from a sprite's centre to its corners.
    for (; node; node = node->next.get()) {
        // A sprite reaches `size` along the camera's right and up axes.
        if (size <= acc && outside(frustum, p, 1.4143f * size)) {
            // A culled sprite still resets acc, so culling does not shift the spacing of later
            // sprites.
            acc = 0.0f;
        } else if (size <= acc) {
            const float k = intensity * node->weight;
            const float colour[4] = {k, k, k, k};
            program.setUniform4fv("c", 1, colour);
            // The sprite sits at p, the node's segment start; "c" here overrides the colour scale
            // set by beginSprites.
            program.setUniform3fv("p", 1, &p.x);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            acc = 0.0f;
        }
        p += node->segment;
        acc += node->segment.length();
        // acc is passed by value: the branch continues the spacing from its starting point, and
        // the main chain's count is unaffected.
        if (node->branch) drawGlowSprites(node->branch.get(), p, acc, size, intensity, program, frustum);
    }
}

}  // namespace

ShaderProgram& boltCoreProgram() { return coreProgram; }
TubeMesh& boltTubeMesh() { return tubeMesh; }

void makeTubeMesh(TubeMesh& mesh, int segments, int sides) {
    // An existing buffer is deleted first, so remaking the mesh replaces it instead of leaving the
    // old one allocated.
    if (mesh.buffer) {
        glDeleteBuffersARB(1, &mesh.buffer);
        mesh.buffer = 0;
    }
    buildTubeVertices(mesh, segments, sides);
    mesh.buffer = makeBuffer(bufferOf(GL_ARRAY_BUFFER_ARB, mesh.vertices));
}

std::uint32_t makeGlowTexture() {
    const std::vector<std::uint8_t> values = glowTexels();
    std::vector<std::uint8_t> rgba(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) {
        // The single value goes to all four channels.
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = rgba[4 * i + 3] = values[i];
    }
    TextureDescription glow;
    glow.wrap = GL_CLAMP_TO_EDGE;
    glow.internalFormat = GL_RGBA8;
    glow.width = glow.height = kGlowTextureSize;
    // pixels points into rgba, which lives until makeTexture has returned.
    glow.pixels = rgba.data();
    return makeTexture(glow);
}

void drawBoltCores(const BoltNode* root, const Vector3& origin, float width, const Frustum* frustum) {
    ShaderProgram& program = coreProgram;
    program.textureUnitCounter = 0;
    glUseProgramObjectARB(program.program);
    program.setUniform1f("nP", 1.0f);
    program.setUniformMatrix4("W", false, identityMatrix4.data());
    program.setUniform1i("il", 0);
    const float white[3] = {1.0f, 1.0f, 1.0f};
    program.setUniform3fv("c", 1, white);

    // The draw reads the tube buffer and the program, so makeTubeMesh and the program build must
    // have run.
    bindLitTextured(tubeMesh.buffer);
    drawCores(root, origin, width, tubeMesh.vertexCount, frustum);
    unbindLitTextured();
    glUseProgramObjectARB(0);
}

void drawBoltGlow(const Matrix4& viewMatrix, const BoltNode* root, const Vector3& origin, float size, GlowState& glow,
                  float intensity, float startLength, const Frustum* frustum) {
    ShaderProgram& program = glow.beginSprites(viewMatrix, size);
    drawGlowSprites(root, origin, startLength, size, intensity, program, frustum);
    glow.endSprites();
}

void glowCameraAxes(const Matrix4& viewMatrix, float axes[6]) {
    // Every fourth element from 0 and from 1: the right axis, then the up axis.
    const float rows[6] = {viewMatrix[0], viewMatrix[4], viewMatrix[8], viewMatrix[1], viewMatrix[5], viewMatrix[9]};
    std::copy(rows, rows + 6, axes);
}

ShaderProgram& GlowState::beginSprites(const Matrix4& viewMatrix, float spriteSize, const QuadVertex* quad) {
    // Depth writes off keeps overlapping sprites from hiding one another, and GL_ONE, GL_ONE adds
    // each sprite onto what is already drawn; the depth test, if enabled, still applies.
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);

    // Sprites are square: both entries take spriteSize, replacing the state's size.
    size[0] = size[1] = spriteSize;
    program.bind();
    program.setUniform2fv("s", 1, size);
    program.setUniform3fv("p", 1, &position.x);
    program.setUniform4f("c", colourScale, colourScale, colourScale, colourScale);
    program.bindTexture("t", GL_TEXTURE_2D, texture);
    float cameraAxes[6];
    glowCameraAxes(viewMatrix, cameraAxes);
    program.setUniform3fv("v", 2, cameraAxes);
    bindUnitQuad(quad);
    return program;
}

void GlowState::endSprites() {
    unbindUnitQuad();
    program.unbind();
    glDisable(GL_BLEND);
    // Depth writes are switched back on and blending off, whatever they were before beginSprites.
    glDepthMask(GL_TRUE);
}
