// Cloud slice: coverage from three octaves of noise, thicker for a larger
// shade (threshold th); lit from the low sun above, grey beneath (mix weight
// m by the slice's height and shade), flashed by the lightning. The colour
// comes out premultiplied by the coverage.
//
// Each octave samples the noise volume at the slice's own depth: N0..N2 hold
// four depth layers of the volume's channel in their four channels, and
// w0..w2 weigh the two layers around that depth.
uniform float S;
uniform vec3 E;
uniform vec3 SP;
uniform sampler2D N0;
uniform sampler2D N1;
uniform sampler2D N2;
uniform vec4 w0;
uniform vec4 w1;
uniform vec4 w2;
uniform vec3 LS;
uniform float th;
uniform float m;
varying vec3 wp;
varying vec4 q12;
varying vec2 q3;

void main()
{
    vec3 V = wp - E;
    float dist = length(V);
    // The finest octave fades out with distance (fine: 1 near, 0 far), where
    // the unfiltered noise would only flicker.
    float fine = clamp(2.0 - dist / 20000.0, 0.0, 1.0);
    float dens = dot(texture2D(N0, q12.xy), w0) * 0.55;
    // No cloud here whatever the finer octaves add.
    if (dens + 0.3 + mix(0.075, 0.15, fine) <= th) discard;
    dens += dot(texture2D(N1, q12.zw), w1) * 0.3;
    dens += mix(0.075, dot(texture2D(N2, q3), w2) * 0.15, fine);
    float a = clamp((dens - th) * 4.0, 0.0, 1.0);
    // Thin out far away and where the slices are seen edge-on.
    a *= 0.22 * clamp(1.5 - dist / 160000.0, 0.0, 1.0) * clamp(abs(V.z) / dist * 8.0, 0.0, 1.0);
    if (a <= 0.002) discard;

    vec3 sunDir = normalize(SP - wp);
    float toSun = max(dot(V / dist, sunDir), 0.0);
    float toSun2 = toSun * toSun;
    vec3 dark = vec3(0.2, 0.2, 0.23);
    vec3 bright = vec3(0.95, 0.8, 0.65) * (0.7 + 0.6 * toSun2 * toSun2);
    vec3 col = mix(dark, bright, m);
    vec3 f = LS - wp;
    col += vec3(0.7, 0.75, 1.0) * 4.0e7 / (dot(f, f) + 1.0e7);
    // Premultiplied: the slices are blended as colour already weighed by
    // coverage. The colour is clamped first, as a picture of 8-bit channels
    // would clamp it before blending.
    gl_FragColor = vec4(clamp(col * S, 0.0, 1.0) * a, a);
}
