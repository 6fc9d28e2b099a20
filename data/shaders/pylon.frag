// Galvanised steel in low sunlight: diffuse, a tight highlight, sky fill, haze.
uniform vec3 E;
uniform vec3 SP;
uniform float S;
varying vec3 wp;
varying vec3 nw;

void main()
{
    vec3 V = E - wp;
    float dist = length(V);
    V /= dist;
    vec3 nrm = normalize(nw);
    if (dot(nrm, V) < 0.0) nrm = -nrm;
    vec3 L = normalize(SP - wp);
    vec3 steel = vec3(0.42, 0.44, 0.47);
    float diffuse = max(dot(nrm, L), 0.0);
    float shine = max(dot(reflect(-L, nrm), V), 0.0);
    shine *= shine;
    shine *= shine;
    shine = shine * shine * shine;
    vec3 col = steel * (vec3(0.3, 0.31, 0.35) * (0.6 + 0.4 * nrm.z) + vec3(1.0, 0.8, 0.6) * diffuse * 1.4);
    col += vec3(1.0, 0.85, 0.7) * shine * 0.3;
    col *= S;
    float fog = 1.0 - exp(-dist * 0.00005);
    gl_FragColor = vec4(mix(col, vec3(0.55, 0.5, 0.47) * S * 0.8, fog), 1.0);
}
