// Sun shadow on the landscape. The grid is in world space and drawn with
// modelview = view * world, exactly as the landscape pass draws it, so its
// depth matches to the bit. Texture matrix 0 takes a ground point into the
// shadow map (bias * light projection * light view).
uniform vec3 SP;
varying float f;

void main()
{
    gl_TexCoord[0] = gl_TextureMatrix[0] * gl_Vertex;
    // How much of the ground's light the sun gives: a slope turned to the sun
    // loses most of it in shadow, flat ground under a low sun less.
    float d = max(dot(normalize(gl_Normal), normalize(SP - gl_Vertex.xyz)), 0.0);
    f = clamp(0.55 / (0.55 + 2.0 * d), 0.35, 0.7);
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
