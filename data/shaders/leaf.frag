// The leaf texture's outline (alpha, cut by the alpha test) in leaf green,
// lit from the sun.
uniform sampler2D t;

varying vec2 uv;
varying float light;

void main()
{
    vec4 texel = texture2D(t, uv);
    vec3 green = texel.rgb * vec3(0.26, 0.42, 0.2) + vec3(0.03, 0.06, 0.01);
    gl_FragColor = vec4(green * light, texel.a);
}
