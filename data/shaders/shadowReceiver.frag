// Multiplies the landscape by f where the depth comparison against dm finds
// it in shadow: four filtered taps a texel apart soften the edge.
uniform sampler2DShadow dm;
uniform float ts;
varying float f;

void main()
{
    vec4 c = gl_TexCoord[0];
    c.z -= 0.0001 * c.w;
    float o = 0.7 * ts * c.w;
    float lit = shadow2DProj(dm, c + vec4(-o, -o, 0.0, 0.0)).r
              + shadow2DProj(dm, c + vec4(o, -o, 0.0, 0.0)).r
              + shadow2DProj(dm, c + vec4(-o, o, 0.0, 0.0)).r
              + shadow2DProj(dm, c + vec4(o, o, 0.0, 0.0)).r;
    gl_FragColor = vec4(0.0, 0.0, 0.0, mix(f, 1.0, lit * 0.25));
}
