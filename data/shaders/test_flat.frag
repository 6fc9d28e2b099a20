// Test program: a flat colour, optionally modulated by up to three textures.
uniform vec4 color;
uniform float useTextures;
uniform sampler2D t0;
uniform sampler2D t1;
uniform sampler2D t2;
uniform mat4 M;
varying vec2 uv;

void main()
{
    vec4 textured = texture2D(t0, uv) + texture2D(t1, uv) + texture2D(t2, uv);
    vec4 c = mix(color, textured, clamp(useTextures, 0.0, 1.0));
    gl_FragColor = M * c;
}
