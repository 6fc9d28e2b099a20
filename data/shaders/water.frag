// Sea surface: the reflected scene looked up on the screen, bent by three
// layers of the wave normal map drifting with the wind, mixed with the colour
// of deep water by a Fresnel term, and glints where the bent lookup catches
// the sun.
uniform vec3 E;
uniform float t;
uniform sampler2D eM;
uniform sampler2D nm;
varying vec3 wp;
varying vec4 cp;

// Slope of the sea at a point: three layers of the map at different scales
// drifting with the wind; the finer ones fade out with distance, where they
// would be smaller than a pixel. A flat texel stores 127, and the map's
// slopes are small, so they are scaled up here.
vec2 slope(vec2 p, float near)
{
    vec2 a = texture2D(nm, p * (1.0 / 4200.0) + vec2(0.011, 0.007) * t).xy - 127.0 / 255.0;
    vec2 b = texture2D(nm, p * (1.0 / 1500.0) + vec2(-0.017, 0.023) * t).xy - 127.0 / 255.0;
    vec2 c = texture2D(nm, p * (1.0 / 13000.0) + vec2(0.004, -0.003) * t).xy - 127.0 / 255.0;
    return (a * near + b * near * near + c * 0.3) * 22.0;
}

void main()
{
    vec3 V = E - wp;
    float dist = length(V);
    V /= dist;

    // Far away the ripples are finer than a pixel: calm them down.
    float near = 1.0 / (1.0 + dist * 0.00025);
    vec3 N = normalize(vec3(-slope(wp.xy, near), 1.0));

    vec2 uv = cp.xy / cp.w * 0.5 + 0.5;
    vec3 refl = texture2D(eM, clamp(uv + N.xy * 0.05 * near, 0.001, 0.999)).rgb;
    // A lookup bent much further picks up the sun far from its mirror image:
    // the glittering path of light on the waves.
    vec3 far = texture2D(eM, clamp(uv + vec2(N.x * 0.06, N.y * 0.3) * near, 0.001, 0.999)).rgb;
    float sun = smoothstep(0.9, 1.0, max(far.r, max(far.g, far.b))) * (0.3 + 0.7 * near);

    // The Fresnel term sees the waves only close by: far away their slopes
    // would turn single pixels dark.
    float facing = max(dot(normalize(mix(vec3(0.0, 0.0, 1.0), N, near * near)), V), 0.0);
    float fresnel = 0.03 + 0.97 * pow(1.0 - facing, 5.0);
    // Deep water takes a little of the light it reflects.
    vec3 deep = vec3(0.015, 0.045, 0.06) + refl * vec3(0.08, 0.12, 0.13);
    vec3 col = mix(deep, refl, clamp(fresnel * 0.85 + 0.1, 0.0, 1.0));
    col += vec3(1.0, 0.82, 0.6) * sun * sun * 1.4;
    gl_FragColor = vec4(col, 1.0);
}
