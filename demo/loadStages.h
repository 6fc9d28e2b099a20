#pragma once
// The loading stages in one table, as the cue sheet holds the film's times:
// what each stage builds and which earlier stages it builds on. The Demo runs
// them in this order, one per tick of the main loop, and hands each to every
// scene; a scene compares against these names, never against a number.
//
// The order is part of the film: the stages draw from the one seeded random
// generator, so moving a stage changes what the later ones build.

#include <cstddef>
#include <cstdint>

enum class LoadStage : int {
    start,       // GL entry points, title font, camera paths, first view and projection, sun
    pylonModel,  // the pylon's eleven part meshes, its skeleton, its bounding sphere
    landscapes,  // the two landscapes and their shadow masks
    pylonLine,   // where the pylons stand, their cable mounts; ground textures, cloud layer, noise volume
    sky,         // the random float texture, the sky sphere and its two domes
    programs,    // the shader programs
    ropes,       // the cables, settled to rest ("init ropesim")
    lightning,   // bolt parameters, the first bolt, the glow texture ("init lightning")
    shadowMaps,  // the sun's shadow-map textures and framebuffer ("init shadowmaps")
    ocean,       // the sea ("init ocean")
    town,        // the town ("init town")
    forest,      // the forest ("init forest")
    birds,       // the birds on their cables ("init birds")
    timeline,    // snap table, vignette, the timeline's start values; the music starts
    count
};

// The stages a stage needs, as a set of bits.
constexpr std::uint32_t stageBit(LoadStage stage) { return 1u << static_cast<int>(stage); }

struct LoadStageEntry {
    LoadStage stage;
    const char* name;
    std::uint32_t needs;  // stageBit of every earlier stage whose work this one reads
};

// In loading order; entry i is stage i.
inline constexpr LoadStageEntry loadStages[] = {
    {LoadStage::start, "start", 0},
    {LoadStage::pylonModel, "pylonModel", 0},
    // Shadow masks for the first sun.
    {LoadStage::landscapes, "landscapes", stageBit(LoadStage::start)},
    // The pylons stand on the first landscape.
    {LoadStage::pylonLine, "pylonLine", stageBit(LoadStage::pylonModel) | stageBit(LoadStage::landscapes)},
    {LoadStage::sky, "sky", 0},
    {LoadStage::programs, "programs", stageBit(LoadStage::start)},
    // The cables hang from the pylons' mounts and settle onto the ground.
    {LoadStage::ropes, "ropes", stageBit(LoadStage::pylonLine) | stageBit(LoadStage::landscapes)},
    {LoadStage::lightning, "lightning", stageBit(LoadStage::programs)},
    {LoadStage::shadowMaps, "shadowMaps", stageBit(LoadStage::programs)},
    {LoadStage::ocean, "ocean", stageBit(LoadStage::programs)},
    // Stands on the first landscape in the first sun; its lights are glow sprites.
    {LoadStage::town, "town",
     stageBit(LoadStage::start) | stageBit(LoadStage::landscapes) | stageBit(LoadStage::programs) |
         stageBit(LoadStage::lightning)},
    // Stands on the first landscape in the first sun.
    {LoadStage::forest, "forest", stageBit(LoadStage::start) | stageBit(LoadStage::landscapes)},
    // The birds sit on the cables.
    {LoadStage::birds, "birds", stageBit(LoadStage::ropes)},
    // The snap table cuts the cables; the overlay draws with its program.
    {LoadStage::timeline, "timeline", stageBit(LoadStage::ropes) | stageBit(LoadStage::programs)},
};

inline constexpr int loadStageCount = static_cast<int>(LoadStage::count);
static_assert(sizeof loadStages / sizeof loadStages[0] == static_cast<std::size_t>(LoadStage::count),
              "one entry per stage");

constexpr bool loadStagesInOrderAndNeedOnlyEarlierOnes() {
    for (int i = 0; i < loadStageCount; ++i) {
        if (static_cast<int>(loadStages[i].stage) != i) return false;
        if (loadStages[i].needs >= (1u << i)) return false;
    }
    return true;
}
static_assert(loadStagesInOrderAndNeedOnlyEarlierOnes(), "entry i is stage i, built on earlier stages only");

// The table entry of a stage.
constexpr const LoadStageEntry& loadStageEntry(LoadStage stage) { return loadStages[static_cast<int>(stage)]; }
