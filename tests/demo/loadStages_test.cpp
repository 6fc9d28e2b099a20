// The stage table holds the loader's fourteen stages in their order.
#include "demo/loadStages.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(LoadStages, FourteenStagesInTheLoadersOrder) {
    struct Case {
        LoadStage stage;
        int index;
        const char* name;
    };
    const Case cases[] = {
        {LoadStage::start, 0, "start"},
        {LoadStage::pylonModel, 1, "pylonModel"},
        {LoadStage::landscapes, 2, "landscapes"},
        {LoadStage::pylonLine, 3, "pylonLine"},
        {LoadStage::sky, 4, "sky"},
        {LoadStage::programs, 5, "programs"},
        {LoadStage::ropes, 6, "ropes"},
        {LoadStage::lightning, 7, "lightning"},
        {LoadStage::shadowMaps, 8, "shadowMaps"},
        {LoadStage::ocean, 9, "ocean"},
        {LoadStage::town, 10, "town"},
        {LoadStage::forest, 11, "forest"},
        {LoadStage::birds, 12, "birds"},
        {LoadStage::timeline, 13, "timeline"},
    };
    EXPECT_EQ(14, loadStageCount);
    for (const Case& c : cases) {
        EXPECT_EQ(c.index, static_cast<int>(c.stage)) << c.name;
        EXPECT_STREQ(c.name, loadStageEntry(c.stage).name);
    }
}

TEST(LoadStages, LaterStagesStandOnWhatEarlierOnesBuilt) {
    // The pylons on the landscape, the cables on the pylons, the birds on the
    // cables, the town and the forest on the landscape.
    const struct {
        LoadStage stage, needs;
    } needs[] = {
        {LoadStage::pylonLine, LoadStage::landscapes}, {LoadStage::ropes, LoadStage::pylonLine},
        {LoadStage::birds, LoadStage::ropes},          {LoadStage::town, LoadStage::landscapes},
        {LoadStage::forest, LoadStage::landscapes},
    };
    for (const auto& n : needs) {
        EXPECT_NE(0u, loadStageEntry(n.stage).needs & stageBit(n.needs)) << loadStageEntry(n.stage).name;
    }
}
