// Sun shadow on the landscape through the still casters' map (and one of the
// five maps): as shadowReceiver.vert, with texture matrix 1 taking a ground
// point into the still map.
uniform vec3 SP;
varying float f;

void main()
{
    gl_TexCoord[0] = gl_TextureMatrix[0] * gl_Vertex;
    gl_TexCoord[1] = gl_TextureMatrix[1] * gl_Vertex;
    float d = max(dot(normalize(gl_Normal), normalize(SP - gl_Vertex.xyz)), 0.0);
    f = clamp(0.55 / (0.55 + 2.0 * d), 0.35, 0.7);
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
