// The landscape while no strike lights it: terrain.frag without the loop over
// the bolt's lights (ls, n), whose flash adds nothing then. Every other line
// is the same as there, so the two give the same pixels; change both.
uniform vec3 E;
uniform vec3 SP;
uniform float S;
uniform vec2 s;
uniform sampler2D t1;
uniform sampler2D bump;
uniform sampler2D sm;
uniform sampler2D dm;
uniform float cs;
uniform float Is;
varying vec3 wp;
varying vec2 uv;
varying vec3 nw;
varying vec3 tw;
varying vec3 bw;
varying vec3 L;
varying float cloud;

void main()
{
    vec3 V = E - wp;
    float dist = length(V);
    V /= dist;

    // The grid's u runs along x but the mask and normal map store x as rows.
    vec2 st = uv.yx;
    vec3 b = texture2D(bump, st).xyz * 2.0 - 1.0;
    vec3 b2 = texture2D(bump, st * s.y).xyz * 2.0 - 1.0;
    vec3 nn = normalize(nw);
    vec3 nrm = normalize(nn * 0.35 + tw * (b.x * 6.0 + b2.x * 2.0) + bw * (b.y * 6.0 + b2.y * 2.0));
    nrm = normalize(mix(nn, nrm, 0.6));

    // The ground texture runs from black to orange; pull it towards earth.
    vec3 tex = texture2D(t1, uv * 24.0).rgb * 0.6 + texture2D(t1, uv * s.x).rgb * 0.4;
    vec3 ground = vec3(tex.r * 0.62 + 0.11, tex.g * 0.6 + 0.095, tex.r * 0.18 + 0.065);

    float lit = texture2D(sm, st).a;
    float cover = clamp((cloud - (0.75 - 0.6 * cs)) * 3.0, 0.0, 1.0);
    lit *= 1.0 - cover * 0.75;

    vec3 warm = vec3(0.9, 0.7, 0.5);
    vec3 c1 = mix(vec3(0.3), warm, Is);
    vec3 sun = vec3(1.0, 0.78, 0.55) * mix(0.35, 1.0, Is);
    vec3 sky = mix(vec3(0.5, 0.5, 0.55), vec3(0.45, 0.47, 0.58), Is);
    float diffuse = max(dot(nrm, L), 0.0);
    vec3 light = sky * (0.6 + 0.5 * nrm.z) + sun * diffuse * 2.6 * lit;

    vec3 col = ground * (light * S);

    // Haze towards the horizon colour of the sky, warmer towards the sun.
    float g = max(dot(-V, normalize(SP)), 0.0);
    g *= g;
    float glow = g * g * g * Is;
    vec3 haze = (c1 * 0.85 + vec3(0.5, 0.3, 0.12) * glow) * S * 0.9;
    float fog = 1.0 - exp(-dist * 0.00005);
    gl_FragColor = vec4(mix(col, haze, fog), 1.0);
}
