// Landscape seen in the sea: the lighting of the landscape without what the
// rippled reflection cannot show (the bump detail, the cloud shade and the
// lightning): ground colour, the sun's shadow mask and the haze.
uniform vec3 E;
uniform vec3 SP;
uniform float S;
uniform vec2 s;
uniform sampler2D t1;
uniform sampler2D sm;
uniform float Is;
varying vec3 wp;
varying vec2 uv;
varying vec3 nw;
varying vec3 L;

void main()
{
    vec3 V = E - wp;
    float dist = length(V);
    V /= dist;

    vec3 nrm = normalize(nw);
    vec3 tex = texture2D(t1, uv * 24.0).rgb * 0.6 + texture2D(t1, uv * s.x).rgb * 0.4;
    vec3 ground = vec3(tex.r * 0.62 + 0.11, tex.g * 0.6 + 0.095, tex.r * 0.18 + 0.065);
    float lit = texture2D(sm, uv.yx).a;

    vec3 warm = vec3(0.9, 0.7, 0.5);
    vec3 c1 = mix(vec3(0.3), warm, Is);
    vec3 sun = vec3(1.0, 0.78, 0.55) * mix(0.35, 1.0, Is);
    vec3 sky = mix(vec3(0.5, 0.5, 0.55), vec3(0.45, 0.47, 0.58), Is);
    vec3 light = sky * (0.6 + 0.5 * nrm.z) + sun * max(dot(nrm, L), 0.0) * 2.6 * lit;
    vec3 col = ground * light * S;

    float g = max(dot(-V, normalize(SP)), 0.0);
    g *= g;
    float glow = g * g * g * Is;
    vec3 haze = (c1 * 0.85 + vec3(0.5, 0.3, 0.12) * glow) * S * 0.9;
    float fog = 1.0 - exp(-dist * 0.00005);
    gl_FragColor = vec4(mix(col, haze, fog), 1.0);
}
