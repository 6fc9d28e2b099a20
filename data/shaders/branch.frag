// Bark: the bark colour c in furrows along the branch, lit by the sun at lp
// when il is set.
uniform vec3 lp;
uniform vec3 c;
uniform int il;

varying vec3 normalW;
varying vec3 positionW;
varying vec2 bark;

void main()
{
    float furrow = 0.5 + 0.5 * sin(bark.x * 6.2832 * 1.5 + sin(bark.y * 2.1) * 1.3);
    float grain = 0.5 + 0.5 * sin(bark.y * 7.0 + bark.x * 3.0);
    vec3 colour = c * (0.62 + 0.38 * furrow) * (0.9 + 0.2 * grain);
    float light = 1.0;
    if (il != 0) {
        vec3 n = normalize(normalW);
        vec3 l = normalize(lp - positionW);
        light = 0.45 + 0.8 * max(dot(n, l), 0.0);
    }
    gl_FragColor = vec4(colour * light, 1.0);
}
