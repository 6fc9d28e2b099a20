// Town streets: grey asphalt lit by the sun (S is the light level), a
// little darker towards the kerbs.
uniform vec3 c1;
uniform vec3 SP;
uniform float S;
varying vec3 wp;
varying vec3 nw;
varying vec2 uv;

void main()
{
    vec3 n = normalize(nw);
    vec3 L = normalize(SP - wp);
    float sun = abs(dot(n, L));
    float k = uv.x * 2.0 - 1.0;
    k *= k;
    float kerb = 1.0 - 0.35 * k * k * k;
    vec3 colour = c1 * 0.55 * kerb * (0.4 + 0.6 * sun) * S;
    gl_FragColor = vec4(colour, 1.0);
}
