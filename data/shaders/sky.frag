// Sky seen from the eye: c1 at the horizon, c2 overhead, a sun glow; Is
// fades from the clear evening (1) to the grey storm (0). SD is the
// direction from the eye to the sun.
uniform float S;
uniform vec3 E;
uniform vec3 SD;
uniform vec4 c1;
uniform vec4 c2;
uniform float Is;
varying vec3 wp;

void main()
{
    vec3 dir = normalize(wp - E);
    float e = dir.z;
    float toSun = max(dot(dir, SD), 0.0);
    // The glow's powers 6 and 60 by repeated squaring.
    float s2 = toSun * toSun;
    float s6 = s2 * s2 * s2;
    float s12 = s6 * s6;
    float s24 = s12 * s12;
    float s60 = s24 * s24 * s12;

    vec3 zenith = mix(c1.rgb * 0.75, c2.rgb * 0.6, Is);
    vec3 col = mix(c1.rgb * 0.9, zenith, smoothstep(0.0, 0.45, e));
    col += vec3(1.0, 0.5, 0.22) * (s6 * 0.35 + s60 * 0.45) * Is;
    col += vec3(1.0, 0.85, 0.65) * smoothstep(0.9993, 0.9997, toSun) * 1.5 * Is;
    col *= S * 0.9;
    // Below the horizon the dome thins out over the dark lower dome.
    float a = clamp(c1.a, 0.0, 1.0) * clamp(1.0 + e * 5.0, 0.0, 1.0);
    gl_FragColor = vec4(col, a);
}
