// Costs of the landscape generators: the shadow sweep runs on every frame of
// the sunset and the sunrise, the rest once while loading.
#include <benchmark/benchmark.h>

#include "landscape/landscapeTextures.h"
#include "landscape/ocean.h"
#include "landscape/skyDome.h"
#include "landscape/terrain.h"
#include "render/mesh.h"
#include "render/pylonModel.h"

namespace {

void BM_ShadowSweepPerFrame(benchmark::State& state) {
    Terrain terrain;
    terrain.buildGrid(256, 40000.0f, 144000.0f, 2348, 10.0);
    float angle = 1.5f;
    for (auto _ : state) {
        angle += 0.0005f;  // a sun on the move, as during the sunset
        benchmark::DoNotOptimize(computeShadowMask(terrain, sunPositionForAngle(angle)).data());
    }
}
BENCHMARK(BM_ShadowSweepPerFrame)->Unit(benchmark::kMillisecond);

void BM_LandscapeGrid(benchmark::State& state) {
    for (auto _ : state) {
        Terrain terrain;
        terrain.buildGrid(256, 40000.0f, 144000.0f, 2348, 10.0);
        benchmark::DoNotOptimize(terrain.vertices.data());
    }
}
BENCHMARK(BM_LandscapeGrid)->Unit(benchmark::kMillisecond);

void BM_GeodesicSkySphere(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(buildGeodesicSphere(500000.0f, 3).data());
}
BENCHMARK(BM_GeodesicSkySphere)->Unit(benchmark::kMillisecond);

void BM_PylonGeometry(benchmark::State& state) {
    for (auto _ : state) {
        Mesh parts[kPylonPartCount];
        buildPylonGeometry(parts);
        benchmark::DoNotOptimize(parts[0].vertices.data());
    }
}
BENCHMARK(BM_PylonGeometry)->Unit(benchmark::kMillisecond);

void BM_GroundNormalMapTexels(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bumpTexels().data());
}
BENCHMARK(BM_GroundNormalMapTexels)->Unit(benchmark::kMillisecond);

// The other texel arrays loading builds on the processor.
void BM_GroundTexels(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(groundTexels().data());
}
BENCHMARK(BM_GroundTexels)->Unit(benchmark::kMillisecond);

void BM_NoiseVolumeTexels(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(noiseVolumeTexels().data());
}
BENCHMARK(BM_NoiseVolumeTexels)->Unit(benchmark::kMillisecond);

void BM_RandomTexels(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(randomTexels().data());
}
BENCHMARK(BM_RandomTexels)->Unit(benchmark::kMillisecond);

// The sea's wave normal map, as the ocean stage builds it (spectrum, height
// field, normals), and the height field summed term by term for comparison.
void BM_WaveNormalMap(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(waveNormalBytes(waveHeightField(buildWaveComponents())).data());
}
BENCHMARK(BM_WaveNormalMap)->Unit(benchmark::kMillisecond);

void BM_WaveHeightFieldDirect(benchmark::State& state) {
    const std::vector<WaveComponent> components = buildWaveComponents();
    for (auto _ : state) benchmark::DoNotOptimize(waveHeightFieldDirect(components).data());
}
BENCHMARK(BM_WaveHeightFieldDirect)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
