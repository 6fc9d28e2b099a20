#include "demo/shadowScene.h"

#include <cstdio>

#include "demo/cueSheet.h"
#include "demo/landscapeScene.h"
#include "gl/passState.h"
#include "gl/shaderTexts.h"

void ShadowScene::loadStage(int index) {
    const LoadStage stage = static_cast<LoadStage>(index);
    switch (stage) {
        case LoadStage::programs:
            shadowReceiverProgram.buildNamed("shadowReceiver");
            stillReceiverProgram.build(shaderText("shadowReceiverStill.vert"), shaderText("shadowReceiverStill.frag"));
            bothReceiverProgram.build(shaderText("shadowReceiverStill.vert"), shaderText("shadowReceiverBoth.frag"));
            break;
        case LoadStage::shadowMaps:
            std::printf("init shadowmaps\n");
            createShadowMaps(maps);
            break;
        case LoadStage::timeline:
            firstShadowRender = true;
            break;
        default:
            break;
    }
}

void ShadowScene::advance(const FrameClock& clock) {
    const float T = clock.T;
    if (T >= cueTime(Cue::shadowMapsOff)) maps.enabled = false;
    if (T >= cueTime(Cue::finalScene)) maps.enabled = true;
    if (T > cueTime(Cue::finalBrightening)) maps.enabled = false;
    if (firstShadowRender) {
        render(view_, false);
        firstShadowRender = false;
    }
}

void ShadowScene::renderMaps(const FrameView& view) {
    if (landscape_.sky.shadowPassEveryFrame) render(view, true);
}

void ShadowScene::warmUp(const FrameView& view) {
    const ShadowMaps kept = maps;
    maps.enabled = true;
    render(view, true);
    draw(view);
    maps = kept;
    for (bool& clear : maps.holdsClear) clear = false;
}

void ShadowScene::render(const FrameView& view, bool drawTown) {
    const ShadowCasters casters = [this](const ShadowView& shadow) {
        int drawn = 0;
        for (Scene* caster : casters_) drawn += caster->castShadows(shadow);
        return drawn;
    };
    // The casters that stand still go into their own map, drawn again only
    // when the sun or they change (the film's first render leaves the town
    // out, and so do maps that take no casters).
    stillCasters_.clear();
    if (drawTown && maps.enabled) {
        for (const Scene* caster : casters_) caster->stillShadowCasters(stillCasters_);
    }
    renderStillShadowMap(maps, view.sunPosition, stillCasters_, casters);
    renderShadowMaps(maps, view.sunPosition, view.cameraPosition, drawTown, casters);
}

void ShadowScene::draw(const FrameView& view) {
    // The receivers set what they need; whatever they find, the frame's
    // default state is what they leave, drawn or not.
    const ScopedPass pass(defaultPassState);
    const Terrain* terrain = landscape_.shownTerrain();
    if (!maps.enabled || !terrain) return;
    ShadowReceiverPrograms programs;
    programs.map = &shadowReceiverProgram;
    if (stillReceiverProgram.program && bothReceiverProgram.program) {
        programs.still = &stillReceiverProgram;
        programs.both = &bothReceiverProgram;
    }
    drawShadowReceivers(maps, view, *terrain, programs);
}
