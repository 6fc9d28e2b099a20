// The pylon line pass.

#include <algorithm>

#include "gl/passState.h"
#include "render/latticeTower.h"
#include "render/mesh.h"
#include "scene/landscapePasses.h"

const Matrix4* pylonPalette(const PylonLine& line, int j, const Frustum* frustum) {
    // When otherPylonsVisible is false, only the falling pylon is returned. It alone takes the
    // animated palette.
    const bool falling = j == line.fallingPylon;
    if (!falling && !line.otherPylonsVisible) return nullptr;
    const Matrix4* palette = falling ? line.bonePaletteAnimated : line.bonePaletteRest;
    // With no frustum given, every pylon that passes the visibility rule is kept.
    if (frustum) {
        // The skeleton's root carries the whole structure, so the bounding
        // sphere moves with palette entry 0.
        const Vector4 sphere(line.pylonBoundCentre, line.pylonBoundRadius);
        if (frustum->testSphere(sphere, line.pylonMatrices[j] * palette[0]) == kSphereOutside) return nullptr;
    }
    return palette;
}

bool pylonDrawnWithoutStruts(const FrameView& frame, const PylonLine& line, int j, const Matrix4* palette) {
    const Vector3 centre = transformPoint(line.pylonMatrices[j] * palette[0], line.pylonBoundCentre);
    const float distance = (centre - frame.cameraPosition).length();
    // radius * projection[5] / distance is roughly the bound's half-height in device units. The
    // pylon is drawn without struts when that falls below kStrutlessPylonHeight; the inequality is
    // multiplied through by distance to avoid a division.
    return line.pylonBoundRadius * frame.projectionMatrix[5] < kStrutlessPylonHeight * distance;
}

bool paletteIsRest(const Matrix4* palette) {
    const Matrix4 identity;
    // The test compares all 128 entries of the eight palette matrices exactly against the
    // identity. Any moved bone makes it false.
    for (int m = 0; m < 8; ++m) {
        for (int k = 0; k < 16; ++k) {
            if (palette[m][k] != identity[k]) return false;
        }
    }
    return true;
}

int drawPylons(const FrameView& frame, const PylonLine& line, ShaderProgram& program, const Frustum* frustum,
               ShaderProgram* restProgram, const std::uint16_t* partsShown) {
    // The pylons at rest first, through the program without skinning (the
    // blend of identities gives every vertex back as it is), then the rest.
    const bool restPass = restProgram && restProgram->program && paletteIsRest(line.bonePaletteRest);
    // Every part is made of closed solids wound counter-clockwise outside:
    // their back faces lie behind their front faces.
    const ScopedCulling culling(GL_BACK);
    // Pass 0 draws the resting pylons with restProgram, and pass 1 draws the others with the
    // skinning program. Without restPass, everything goes through pass 1.
    for (int pass = restPass ? 0 : 1; pass < 2; ++pass) {
        ShaderProgram& p = pass == 0 ? *restProgram : program;
        bool bound = false;
        for (int j = 0; j < line.pylonCount; ++j) {
            const Matrix4* palette = pylonPalette(line, j, frustum);
            if (!palette) continue;
            // Without occlusion answers, every part counts as shown. A pylon with none of its 11
            // bits set is skipped entirely.
            const unsigned shown = partsShown ? partsShown[j] : 0xffffu;
            if ((shown & 0x7ffu) == 0) continue;
            // In the two-pass case, each pylon is drawn in exactly one pass: the rest palette in
            // pass 0, any other palette in pass 1.
            if (restPass && (palette == line.bonePaletteRest) != (pass == 0)) continue;
            // Binding and the frame-wide uniforms wait for the first pylon actually drawn, so a
            // pass that draws no pylon binds nothing.
            if (!bound) {
                p.bind();
                p.setUniform3fv("E", 1, frame.cameraPosition.data());
                p.setUniform3fv("SP", 1, frame.sunPosition.data());
                p.setUniform1f("S", frame.lightIntensity);
                bound = true;
            }
            // Only the skinning program receives the eight bone matrices. The rest pass relies on
            // its palette being identities.
            if (pass == 1) p.setUniformMatrix4("B", 8, false, palette[0].data());
            p.setUniformMatrix4("W", false, line.pylonMatrices[j].data());
            const bool strutless = pylonDrawnWithoutStruts(frame, line, j, palette);
            for (int part = 0; part < 11; ++part) {
                const Mesh& mesh = line.pylonParts[part];
                if (!(shown & (1u << part))) continue;
                // A strutless pylon draws only the first towerFrameIndexCount indices of each
                // mesh, and never more indices than the mesh holds.
                drawMesh(mesh, strutless ? std::min(mesh.indexCount, towerFrameIndexCount(mesh.shape.levels))
                                         : mesh.indexCount);
            }
        }
        if (bound) p.unbind();
    }
    return 1;
}
