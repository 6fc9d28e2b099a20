// Costs of the math kernels the loader and the frame loop lean on: the
// terrain's fractal noise (every height sample of a landscape), the frustum
// test (every culled object every frame) and the matrix product/inverse.
#include <benchmark/benchmark.h>

#include "math/frustum.h"
#include "math/matrix.h"
#include "math/noise.h"
#include "math/random.h"

namespace {

void BM_FractalNoiseTerrainGrid(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    NoiseGenerator noise;
    noise.init(1234, 1, 6, 2, 0.5f);
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                sum += noise.fractalNoise(static_cast<float>(i) / (n - 1), static_cast<float>(j) / (n - 1));
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_FractalNoiseTerrainGrid)->Arg(257)->Unit(benchmark::kMillisecond);

void BM_FrustumTestSphere(benchmark::State& state) {
    const Frustum frustum(identityMatrix4, viewTowards({0, 0, 50}, {100, 100, 0}, {0, 0, 1}),
                          perspectiveMatrix(60, 16.0f / 9.0f, 1, 40000));
    randomSeed(7);
    std::vector<Vector4> spheres(4096);
    for (Vector4& s : spheres) s = {randomRange(-2000, 2000), randomRange(-2000, 2000), randomRange(0, 300), 20};
    for (auto _ : state) {
        int visible = 0;
        for (const Vector4& s : spheres) visible += frustum.testSphere(s) != kSphereOutside;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(spheres.size()));
}
BENCHMARK(BM_FrustumTestSphere);

void BM_MatrixProductAndInverse(benchmark::State& state) {
    Matrix4 m = viewTowards({5, -3, 2}, {0, 1, 0}, {0, 0, 1});
    const Matrix4 turn = Matrix4::rotation(0.01f, {0, 0, 1});
    for (auto _ : state) {
        m = turn * m;
        benchmark::DoNotOptimize(inverse(m));
    }
}
BENCHMARK(BM_MatrixProductAndInverse);

}  // namespace
