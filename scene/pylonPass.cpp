// The pylon line pass.

#include "render/mesh.h"
#include "scene/landscapePasses.h"

const Matrix4* pylonPalette(const PylonLine& line, int j, const Frustum* frustum) {
    const bool falling = j == line.fallingPylon;
    if (!falling && !line.otherPylonsVisible) return nullptr;
    const Matrix4* palette = falling ? line.bonePaletteAnimated : line.bonePaletteRest;
    if (frustum) {
        // The skeleton's root carries the whole structure, so the bounding
        // sphere moves with palette entry 0.
        const Vector4 sphere(line.pylonBoundCentre, line.pylonBoundRadius);
        if (frustum->testSphere(sphere, line.pylonMatrices[j] * palette[0]) == kSphereOutside) return nullptr;
    }
    return palette;
}

int drawPylons(const FrameView& frame, const PylonLine& line, ShaderProgram& program, const Frustum* frustum) {
    program.bind();
    program.setUniform3fv("E", 1, frame.cameraPosition.data());
    program.setUniform3fv("SP", 1, frame.sunPosition.data());
    program.setUniform1f("S", frame.lightIntensity);
    for (int j = 0; j < line.pylonCount; ++j) {
        const Matrix4* palette = pylonPalette(line, j, frustum);
        if (!palette) continue;
        program.setUniformMatrix4("B", 8, false, palette[0].data());
        program.setUniformMatrix4("W", false, line.pylonMatrices[j].data());
        for (int part = 0; part < 11; ++part) drawMesh(line.pylonParts[part]);
    }
    program.unbind();
    return 1;
}
