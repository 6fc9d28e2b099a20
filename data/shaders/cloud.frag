// Cloud slice: coverage from the noise volume, thicker for a larger shade c;
// lit from the low sun above, grey beneath, flashed by the lightning.
uniform vec3 sk;
uniform vec2 TS;
uniform float I;
uniform float S;
uniform vec3 E;
uniform vec3 SP;
uniform sampler3D N;
uniform vec3 LS;
uniform float c;
uniform float d;
varying vec3 wp;

// The finest octave fades out with distance (fine: 1 near, 0 far), where
// the unfiltered volume would only flicker.
float cloudDensity(vec2 p, float t, float fine)
{
    p += vec2(40.0, 15.0) * t;
    // The lift of the slice moves slightly through the volume's depth, so
    // the cloud changes shape with height instead of repeating slice by slice.
    vec3 q = vec3(p * I / 1500.0, t * 0.01 + d * 0.00008);
    float v = texture3D(N, q).r * 0.55;
    v += texture3D(N, q * vec3(2.7, 2.7, 1.0) + 0.37).g * 0.3;
    v += mix(0.075, texture3D(N, q * vec3(7.3, 7.3, 1.0) + 0.71).b * 0.15, fine);
    return v;
}

void main()
{
    vec3 V = wp - E;
    float dist = length(V);
    float dens = cloudDensity(wp.xy, sk.z, clamp(2.0 - dist / 20000.0, 0.0, 1.0));
    float a = clamp((dens - (0.75 - 0.6 * c)) * 4.0, 0.0, 1.0);
    // Thin out far away and where the slices are seen edge-on.
    a *= 0.22 * clamp(1.5 - dist / 160000.0, 0.0, 1.0) * clamp(abs(V.z) / dist * 8.0, 0.0, 1.0);
    if (a <= 0.002) discard;

    float h = clamp((d + 1000.0) / 1866.7, 0.0, 1.0);
    vec3 sunDir = normalize(SP - wp);
    float toSun = max(dot(V / dist, sunDir), 0.0);
    vec3 dark = vec3(0.2, 0.2, 0.23);
    vec3 bright = vec3(0.95, 0.8, 0.65) * (0.7 + 0.6 * pow(toSun, 4.0));
    vec3 col = mix(dark, bright, h * (1.0 - 0.6 * clamp(c, 0.0, 1.0)) + 0.15);
    vec3 f = LS - wp;
    col += vec3(0.7, 0.75, 1.0) * 4.0e7 / (dot(f, f) + 1.0e7);
    gl_FragColor = vec4(col * S, a);
}
