// The sun's five shadow maps: their geometry, their rendering and the
// landscape's receiver pass.

#include "scene/shadowMaps.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "gl/extensions.h"
#include "gl/glObjects.h"
#include "gl/passState.h"
#include "landscape/terrain.h"
#include "render/mesh.h"
#include "render/renderTarget.h"
#include "scene/landscapePasses.h"

namespace {

// How far inside a light pyramid's side planes a block of ground must lie
// for the rasterized side faces, drawn into the stencil, to hold every one
// of its pixels inside too (the faces' corners lie 1.4 million units away).
constexpr float kPyramidSideMargin = 64.0f;

}  // namespace

float ShadowMaps::fieldOfView(int map) { return 0.11f * static_cast<float>(1 << map); }

float ShadowMaps::insideMargin(int map) {
    const double halfAngle = 0.5 * fieldOfView(map + 1) * 3.14159265358979 / 180.0;
    const double texel = 2.0 * farPlane * std::tan(halfAngle) / mapSize;
    return static_cast<float>(4.0 * texel);
}

void ShadowArea::addSphere(const Vector4& sphere, const Matrix4& projectionView) {
    // The projected corners of the cube around the sphere enclose its image;
    // every corner lies in front of the sun, so w stays positive.
    for (int corner = 0; corner < 8; ++corner) {
        const Vector4 p(sphere.x + ((corner & 1) ? sphere.w : -sphere.w),
                        sphere.y + ((corner & 2) ? sphere.w : -sphere.w),
                        sphere.z + ((corner & 4) ? sphere.w : -sphere.w), 1.0f);
        const float* m = projectionView.data();
        const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
        const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
        const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        if (!(w > 0.0f)) {
            // Behind the sun: the whole map.
            x0 = y0 = -1.0f;
            x1 = y1 = 1.0f;
            continue;
        }
        x0 = std::min(x0, x / w);
        x1 = std::max(x1, x / w);
        y0 = std::min(y0, y / w);
        y1 = std::max(y1, y / w);
    }
    ++objects;
}

void ShadowArea::addObject(const ShadowArea& parts) {
    if (parts.objects == 0) return;
    x0 = std::min(x0, parts.x0);
    y0 = std::min(y0, parts.y0);
    x1 = std::max(x1, parts.x1);
    y1 = std::max(y1, parts.y1);
    ++objects;
}

Frustum receiverFrustum(const ShadowMaps& maps, int map) {
    if (!maps.areaKnown[map]) return maps.frusta[map];
    const ShadowArea& area = maps.areas[map];
    // Four texels beyond the casters: more than the filter taps reach (0.7
    // texel, each filtered over 2 x 2 texels). One texel is 2 / mapSize.
    const float margin = 8.0f / ShadowMaps::mapSize;
    const float x0 = std::max(-1.0f, area.x0 - margin), x1 = std::min(1.0f, area.x1 + margin);
    const float y0 = std::max(-1.0f, area.y0 - margin), y1 = std::min(1.0f, area.y1 + margin);
    if (!(x0 < x1 && y0 < y1)) return maps.frusta[map];
    // Clip coordinates mapped so that the rectangle becomes -1..1.
    Matrix4 narrow;
    narrow[0] = 2.0f / (x1 - x0);
    narrow[5] = 2.0f / (y1 - y0);
    narrow[12] = -(x0 + x1) / (x1 - x0);
    narrow[13] = -(y0 + y1) / (y1 - y0);
    return Frustum(Matrix4(), maps.views[map], narrow * maps.projections[map]);
}

bool planeIntersection(const Vector4& a, const Vector4& b, Line3& line) {
    const double na[3] = {a.x, a.y, a.z};
    const double nb[3] = {b.x, b.y, b.z};
    const double la = std::sqrt(na[0] * na[0] + na[1] * na[1] + na[2] * na[2]);
    const double lb = std::sqrt(nb[0] * nb[0] + nb[1] * nb[1] + nb[2] * nb[2]);
    if (la == 0.0 || lb == 0.0) return false;
    if (std::fabs(na[0] * nb[0] + na[1] * nb[1] + na[2] * nb[2]) > 0.99 * la * lb) return false;

    double dir[3] = {na[1] * nb[2] - na[2] * nb[1], na[2] * nb[0] - na[0] * nb[2], na[0] * nb[1] - na[1] * nb[0]};
    const double length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    for (double& d : dir) d /= length;

    // Fix the coordinate the line runs along most (set it to 0) and solve
    // the two plane equations for the other two.
    int fixed = 0;
    for (int c = 1; c < 3; ++c) {
        if (std::fabs(dir[c]) > std::fabs(dir[fixed])) fixed = c;
    }
    const int u = (fixed + 1) % 3;
    const int v = (fixed + 2) % 3;
    const double det = na[u] * nb[v] - na[v] * nb[u];
    const double pu = (-a.w * nb[v] + b.w * na[v]) / det;
    const double pv = (-na[u] * b.w + a.w * nb[u]) / det;
    double p[3] = {0.0, 0.0, 0.0};
    p[u] = pu;
    p[v] = pv;

    line.point = Vector3(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
    line.direction = Vector3(static_cast<float>(dir[0]), static_cast<float>(dir[1]), static_cast<float>(dir[2]));
    return true;
}

Vector3 shadowUpVector(const Vector3& sunPosition, const Vector3& cameraPosition) {
    const Vector3 L = (cameraPosition - sunPosition).normalized();
    return std::fabs(L.z) > 0.9f ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 0.0f, 1.0f);
}

Matrix4 shadowLightView(const Vector3& sunPosition, const Vector3& cameraPosition) {
    return viewTowards(sunPosition, cameraPosition, shadowUpVector(sunPosition, cameraPosition));
}

bool buildShadowVolume(const Frustum& frustum, const Vector3& lightDirection, const Vector3& sunPosition,
                       Vector3 out[ShadowMaps::volumeVertexCount]) {
    // The side edges (left, bottom), (right, bottom), (right, top), (left,
    // top) of the frustum planes (left, right, bottom, top, near, far).
    static const int edgePlanes[4][2] = {{0, 2}, {1, 2}, {1, 3}, {0, 3}};
    Vector3 corner[4];
    Vector3 direction[4];
    for (int k = 0; k < 4; ++k) {
        Line3 line;
        if (!planeIntersection(frustum.plane(edgePlanes[k][0]).coefficients,
                               frustum.plane(edgePlanes[k][1]).coefficients, line))
            return false;
        Vector3 d = line.direction;
        if (dot(d, lightDirection) < 0.0f) d = -d;
        d.normalize();
        // The point of the edge nearest the sun: the pyramid's apex.
        corner[k] = line.point + dot(sunPosition - line.point, d) * d;
        direction[k] = d;
    }
    const float D = ShadowMaps::sideLength;
    for (int k = 0; k < 4; ++k) {
        const int k1 = (k + 1) % 4;
        Vector3* side = out + 6 * k;
        side[0] = corner[k];
        side[1] = corner[k] + D * direction[k];
        side[2] = corner[k1] + D * direction[k1];
        side[3] = side[2];
        side[4] = corner[k1];
        side[5] = corner[k];
    }
    return true;
}

void updateShadowGeometry(ShadowMaps& maps, const Vector3& sunPosition, const Vector3& cameraPosition) {
    const Vector3 L = (cameraPosition - sunPosition).normalized();
    const Matrix4 V = shadowLightView(sunPosition, cameraPosition);
    for (int i = 0; i < ShadowMaps::mapCount; ++i) {
        const Matrix4 P =
            perspectiveMatrix(ShadowMaps::fieldOfView(i), 1.0f, ShadowMaps::nearPlane, ShadowMaps::farPlane);
        maps.frusta[i] = Frustum(Matrix4(), V, P);
        // A pyramid whose sides meet in no line keeps its last volume (or
        // none): the receiver pass then skips or reuses it.
        Vector3 volume[ShadowMaps::volumeVertexCount];
        if (buildShadowVolume(maps.frusta[i], L, sunPosition, volume)) maps.volumes[i].assign(volume, volume + 24);
        maps.projections[i] = P;
        maps.views[i] = V;
    }
}

void createShadowMaps(ShadowMaps& maps) {
    TextureDescription depthMap;
    // The soft-edge taps near a map's border read its own edge, never the
    // opposite one.
    depthMap.wrap = GL_CLAMP_TO_EDGE;
    depthMap.compareFunc = GL_LEQUAL;
    depthMap.internalFormat = GL_DEPTH_COMPONENT16;
    depthMap.width = depthMap.height = ShadowMaps::mapSize;
    depthMap.format = GL_DEPTH_COMPONENT;
    depthMap.type = GL_UNSIGNED_SHORT;
    for (GLuint& texture : maps.depthTextures) texture = makeTexture(depthMap);
    depthMap.width = depthMap.height = StillShadowMap::mapSize;
    maps.still.depthTexture = makeTexture(depthMap);

    FramebufferDescription target;
    target.depthTexture = maps.depthTextures[0];
    target.withoutColour = true;
    maps.framebuffer = makeFramebuffer(target).framebuffer;

    for (int& count : maps.castersDrawn) count = 0;
    for (bool& clear : maps.holdsClear) clear = false;  // undefined until the first clear
    maps.enabled = true;
}

namespace {

// Two texels of the still map beyond the casters' image.
constexpr float kStillMapMargin = 4.0f / StillShadowMap::mapSize;

}  // namespace

bool renderStillShadowMap(ShadowMaps& maps, const Vector3& sunPosition, const std::vector<Vector4>& stillCasters,
                          const ShadowCasters& drawCasters) {
    StillShadowMap& still = maps.still;
    if (stillCasters.empty() || !still.depthTexture || !maps.framebuffer) {
        still.inUse = false;
        return false;
    }
    if (still.inUse && still.sunPosition == sunPosition && still.casters == stillCasters) return false;

    // From the sun towards the middle of the casters, through a pyramid
    // wide enough for all of them, then narrowed to their image.
    Vector3 low = stillCasters[0].xyz(), high = low;
    for (const Vector4& s : stillCasters) {
        low = {std::min(low.x, s.x), std::min(low.y, s.y), std::min(low.z, s.z)};
        high = {std::max(high.x, s.x), std::max(high.y, s.y), std::max(high.z, s.z)};
    }
    const Vector3 centre = (low + high) * 0.5f;
    const float distance = (centre - sunPosition).length();
    float reach = 0.0f;
    for (const Vector4& s : stillCasters) reach = std::max(reach, (s.xyz() - centre).length() + s.w);
    const float degrees = 2.0f * std::atan(2.0f * reach / distance) * 180.0f / 3.14159265f;
    still.view = shadowLightView(sunPosition, centre);
    const Matrix4 wide = perspectiveMatrix(degrees, 1.0f, ShadowMaps::nearPlane, ShadowMaps::farPlane);
    ShadowArea image;
    for (const Vector4& s : stillCasters) image.addSphere(s, wide * still.view);
    const float x0 = std::max(-1.0f, image.x0 - kStillMapMargin), x1 = std::min(1.0f, image.x1 + kStillMapMargin);
    const float y0 = std::max(-1.0f, image.y0 - kStillMapMargin), y1 = std::min(1.0f, image.y1 + kStillMapMargin);
    Matrix4 narrow;
    narrow[0] = 2.0f / (x1 - x0);
    narrow[5] = 2.0f / (y1 - y0);
    narrow[12] = -(x0 + x1) / (x1 - x0);
    narrow[13] = -(y0 + y1) / (y1 - y0);
    still.projection = narrow * wide;
    still.frustum = Frustum(Matrix4(), still.view, still.projection);

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLint callerFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &callerFramebuffer);
    {
        ScopedPass pass;
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, maps.framebuffer);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, still.depthTexture, 0);
        checkFramebufferStatus();
        glViewport(0, 0, StillShadowMap::mapSize, StillShadowMap::mapSize);
        glClear(GL_DEPTH_BUFFER_BIT);
        ShadowView shadow;
        shadow.view = still.view;
        shadow.projection = still.projection;
        shadow.frustum = &still.frustum;
        shadow.sunPosition = sunPosition;
        shadow.cameraPosition = centre;
        shadow.layer = ShadowLayer::still;
        if (drawCasters) drawCasters(shadow);
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(callerFramebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);

    still.sunPosition = sunPosition;
    still.casters = stillCasters;
    still.inUse = true;
    ++still.renders;
    return true;
}

void renderShadowMaps(ShadowMaps& maps, const Vector3& sunPosition, const Vector3& cameraPosition, bool drawTown,
                      const ShadowCasters& drawCasters) {
    updateShadowGeometry(maps, sunPosition, cameraPosition);
    if (!maps.framebuffer) return;

    // The caller's framebuffer and viewport come back afterwards.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLint callerFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &callerFramebuffer);
    glViewport(0, 0, ShadowMaps::mapSize, ShadowMaps::mapSize);
    // Depth alone: the framebuffer has no colour buffer to write.
    ScopedPass pass;

    ShadowView shadow;
    shadow.view = maps.views[0];
    shadow.sunPosition = sunPosition;
    shadow.cameraPosition = cameraPosition;
    shadow.drawTown = drawTown;
    shadow.layer = maps.still.inUse ? ShadowLayer::moving : ShadowLayer::all;
    for (int i = 0; i < ShadowMaps::mapCount; ++i) {
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, maps.framebuffer);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, maps.depthTextures[i], 0);
        checkFramebufferStatus();
        // A 1024 x 1024 clear costs the rasterizer about a millisecond.
        if (!maps.holdsClear[i]) glClear(GL_DEPTH_BUFFER_BIT);
        maps.castersDrawn[i] = 0;
        maps.areas[i] = ShadowArea();
        if (maps.enabled && drawCasters) {
            shadow.map = i;
            shadow.projection = maps.projections[i];
            shadow.frustum = &maps.frusta[i];
            shadow.area = &maps.areas[i];
            maps.castersDrawn[i] = drawCasters(shadow);
        }
        maps.areaKnown[i] = maps.areas[i].objects >= maps.castersDrawn[i];
        maps.holdsClear[i] = maps.castersDrawn[i] == 0;
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(callerFramebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

int drawPylonShadowDepth(const ShadowView& shadow, const PylonLine& line, ShaderProgram& depthProgram,
                         std::vector<unsigned char>& inside) {
    if (shadow.map == 0) inside.assign(static_cast<std::size_t>(line.pylonCount), 0);
    if (inside.size() < static_cast<std::size_t>(line.pylonCount) || !shadow.frustum) return 0;

    loadMatrices(shadow.projection, shadow.view);
    // Only the faces towards the sun: the nearest depth is the same.
    const ScopedCulling culling(GL_BACK);
    depthProgram.bind();
    int drawn = 0;
    const Vector4 sphere(line.pylonBoundCentre, line.pylonBoundRadius);
    for (int j = 0; j < line.pylonCount; ++j) {
        if (inside[j]) continue;
        const Matrix4* palette = pylonPalette(line, j, nullptr);
        if (!palette) continue;
        const int test = shadow.frustum->testSphere(sphere, line.pylonMatrices[j] * palette[0]);
        if (test == kSphereOutside) continue;
        if (test == kSphereInside) inside[j] = 1;
        if (shadow.area) {
            const Matrix4 model = line.pylonMatrices[j] * palette[0];
            shadow.area->addSphere(Vector4(transformPoint(model, line.pylonBoundCentre), line.pylonBoundRadius),
                                   shadow.projection * shadow.view);
        }
        depthProgram.setUniformMatrix4("B", 8, false, palette[0].data());
        depthProgram.setUniformMatrix4("W", false, line.pylonMatrices[j].data());
        for (const Mesh& part : line.pylonParts) drawMesh(part);
        ++drawn;
    }
    depthProgram.unbind();
    return drawn;
}

namespace {

// From clip space (-1..1) to texture space (0..1), depth included.
Matrix4 clipToTexture() {
    Matrix4 bias = Matrix4::scale(Vector3(0.5f, 0.5f, 0.5f));
    bias[12] = bias[13] = bias[14] = 0.5f;
    return bias;
}

// The offset of the five maps' taps (0.7 texel of map k) in texture
// coordinates of the still map: the still map's projection scales the
// tangent of the view angle by projection[0] (x) and projection[5] (y), its
// texture coordinates by half of that.
void setStillTaps(ShaderProgram& program, const StillShadowMap& still, int map) {
    const float tangent = std::tan(0.5f * ShadowMaps::fieldOfView(map) * 3.14159265f / 180.0f);
    const float tap = 0.7f * 2.0f * tangent / static_cast<float>(ShadowMaps::mapSize);
    program.setUniform2f("to", tap * 0.5f * still.projection[0], tap * 0.5f * still.projection[5]);
}

// Only the still casters' map holds casters: one pass over the ground in its
// pyramid, no stencil. The program finds per pixel the finest of the five
// maps' pyramids that holds the ground (through map 0's coordinates on
// texture unit 0), spreads its taps as that map's program would and leaves
// the ground outside all five as it is.
void drawStillReceivers(const ShadowMaps& maps, const FrameView& view, const Terrain& terrain, ShaderProgram& program) {
    const StillShadowMap& still = maps.still;
    PassState state = defaultPassState.withBlend(GL_ZERO, GL_SRC_ALPHA);
    state.cullFace = true;
    state.cullMode = GL_FRONT;
    ScopedPass pass(state, 1);

    const Matrix4 bias = clipToTexture();
    loadProjection(view.projectionMatrix);
    glActiveTextureARB(GL_TEXTURE1_ARB);
    loadTextureMatrix(bias * still.projection * still.view * view.worldMatrix);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    loadTextureMatrix(bias * maps.projections[0] * maps.views[0] * view.worldMatrix);
    loadModelview(view.viewMatrix * view.worldMatrix);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_EQUAL);

    program.bind();
    program.bindTexture("sm", GL_TEXTURE_2D, still.depthTexture);
    setStillTaps(program, still, 0);
    program.setUniform3fv("SP", 1, view.sunPosition.data());
    drawTerrainRuns(terrain, visibleTerrainRuns(terrain, view.worldMatrix, view.frustum, view.cameraPosition,
                                                &still.frustum, nullptr, 0.0f, view.detailScale));
    program.unbind();

    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    for (int unit = 1; unit >= 0; --unit) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        resetTextureMatrix();
    }
}

// The window rectangle (x, y, width, height) that holds every pixel of the
// terrain blocks the receivers of the maps up to `lastMap` may draw: the
// blocks in view whose spheres meet the pyramid part their map darkens, each
// inside the image of the cube around its sphere (ShadowArea, here in the
// view's device coordinates); a cube reaching behind the eye gives the whole
// viewport.
std::array<GLint, 4> receiverWindowRect(const ShadowMaps& maps, const FrameView& view, const Terrain& terrain,
                                        bool stillShadows, int lastMap, const GLint viewport[4]) {
    const Matrix4 clip = view.projectionMatrix * view.viewMatrix;
    ShadowArea area;
    for (int k = 0; k <= lastMap; ++k) {
        if (maps.castersDrawn[k] == 0 && !stillShadows) continue;
        const Frustum reach = stillShadows ? maps.frusta[k] : receiverFrustum(maps, k);
        for (const TerrainBlock& block : terrain.blocks) {
            const Vector3 centre = transformPoint(view.worldMatrix, block.centre);
            const float r = block.radius;
            bool outside = false;
            for (int i = 0; i < 6 && i < view.frustum.planeCount() && !outside; ++i) {
                outside = view.frustum.plane(i).distance(centre) < -r;
            }
            for (int i = 0; i < 4 && i < reach.planeCount() && !outside; ++i) {
                outside = reach.plane(i).distance(centre) < -r;
            }
            if (!outside) area.addSphere(Vector4(centre, r), clip);
        }
    }
    if (area.objects == 0) return {viewport[0], viewport[1], 0, 0};
    // Two pixels beyond the image, inside the viewport (a cube close to the
    // eye's plane projects far outside it).
    const auto toWindow = [](float ndc, GLint origin, GLint size) {
        return static_cast<double>(origin) + (std::clamp(static_cast<double>(ndc), -1.0, 1.0) * 0.5 + 0.5) * size;
    };
    const GLint left =
        std::max(viewport[0], static_cast<GLint>(std::floor(toWindow(area.x0, viewport[0], viewport[2]))) - 2);
    const GLint right = std::min(viewport[0] + viewport[2],
                                 static_cast<GLint>(std::ceil(toWindow(area.x1, viewport[0], viewport[2]))) + 2);
    const GLint bottom =
        std::max(viewport[1], static_cast<GLint>(std::floor(toWindow(area.y0, viewport[1], viewport[3]))) - 2);
    const GLint top = std::min(viewport[1] + viewport[3],
                               static_cast<GLint>(std::ceil(toWindow(area.y1, viewport[1], viewport[3]))) + 2);
    if (left >= right || bottom >= top) return {viewport[0], viewport[1], 0, 0};
    return {left, bottom, right - left, top - bottom};
}

}  // namespace

void drawShadowReceivers(const ShadowMaps& maps, const FrameView& view, const Terrain& terrain,
                         const ShadowReceiverPrograms& programs) {
    const StillShadowMap& still = maps.still;
    const bool stillShadows = still.inUse && programs.still && programs.both;
    int moving = 0;
    for (int k = 0; k < ShadowMaps::mapCount; ++k) {
        if (maps.volumes[k].size() != ShadowMaps::volumeVertexCount) return;
        moving += maps.castersDrawn[k];
    }
    if (!programs.map) return;
    if (stillShadows && moving == 0) {
        drawStillReceivers(maps, view, terrain, *programs.still);
        return;
    }
    // Nothing drawn into any map: nothing is in shadow.
    if (moving == 0 && !stillShadows) return;
    // Each map's volume is counted in the stencil right before that map's
    // receivers compare against it: the volumes after the last map that
    // darkens anything change nothing that is read.
    int lastMap = 0;
    for (int k = 0; k < ShadowMaps::mapCount; ++k) {
        if (maps.castersDrawn[k] > 0 || stillShadows) lastMap = k;
    }
    // The volumes cover most of the picture, the receivers only the ground
    // near the casters' shadows: the stencil counts matter only where
    // receivers draw, so everything here is kept to their pixels.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const std::array<GLint, 4> rect = receiverWindowRect(maps, view, terrain, stillShadows, lastMap, viewport);
    if (rect[2] <= 0 || rect[3] <= 0) return;
    glPushAttrib(GL_SCISSOR_BIT);
    glScissor(rect[0], rect[1], rect[2], rect[3]);
    glEnable(GL_SCISSOR_TEST);

    // What follows multiplies the picture by the receiver's alpha.
    PassState state = defaultPassState.withBlend(GL_ZERO, GL_SRC_ALPHA);
    state.stencilTest = true;
    state.cullFace = true;
    state.cullMode = GL_FRONT;
    ScopedPass pass(state, 2);
    const Matrix4 bias = clipToTexture();

    loadProjection(view.projectionMatrix);
    for (int k = 0; k <= lastMap; ++k) {
        // Count the volumes the scene point lies outside of: a back face of
        // volume k in front of it means the point is beyond that side.
        loadModelview(view.viewMatrix);
        glDepthMask(GL_FALSE);
        glStencilFunc(GL_ALWAYS, 0, ~0u);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INCR_WRAP);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        drawPositionTriangles(maps.volumes[k].data());
        // A caster lies in the light pyramids of the maps it is drawn into,
        // and so does its shadow: a map without casters darkens nothing. The
        // still casters darken the ground of their own map's pyramid.
        const bool inMap = maps.castersDrawn[k] > 0;
        if (!inMap && !stillShadows) continue;

        // The points inside volume k and outside every smaller one.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glStencilFunc(GL_EQUAL, k, ~0u);
        glDepthFunc(GL_EQUAL);

        const Matrix4 modelview = view.viewMatrix * view.worldMatrix;
        loadModelview(modelview);
        glActiveTextureARB(GL_TEXTURE0_ARB);
        const Matrix4 lookup = bias * maps.projections[k] * maps.views[k] * view.worldMatrix;
        loadTextureMatrix(lookup);
        if (stillShadows) {
            glActiveTextureARB(GL_TEXTURE1_ARB);
            loadTextureMatrix(bias * still.projection * still.view * view.worldMatrix);
            glActiveTextureARB(GL_TEXTURE0_ARB);
        }

        ShaderProgram& program = stillShadows ? *programs.both : *programs.map;
        program.bind();
        program.bindTexture("dm", GL_TEXTURE_2D, maps.depthTextures[k]);
        if (stillShadows) {
            program.bindTexture("sm", GL_TEXTURE_2D, still.depthTexture);
            setStillTaps(program, still, k);
        }
        program.setUniform1f("ts", 1.0f / static_cast<float>(ShadowMaps::mapSize));
        program.setUniform3fv("SP", 1, view.sunPosition.data());
        // Only ground inside map k's light pyramid and outside map k - 1's
        // can pass the stencil test, and only ground where the casters lie in
        // the map (or in the still map) can be in their shadow: elsewhere the
        // receiver would multiply by exactly 1.
        const Frustum reach = stillShadows ? maps.frusta[k] : receiverFrustum(maps, k);
        const Frustum* finer = k > 0 ? &maps.frusta[k - 1] : nullptr;
        drawTerrainRuns(terrain, visibleTerrainRuns(terrain, view.worldMatrix, view.frustum, view.cameraPosition,
                                                    &reach, finer, kPyramidSideMargin, view.detailScale));
        program.unbind();
        glDepthFunc(GL_LESS);
    }

    for (int unit = 1; unit >= 0; --unit) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        resetTextureMatrix();
    }
    glStencilFunc(GL_ALWAYS, 0, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glPopAttrib();
}
