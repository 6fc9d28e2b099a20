// Cable lines from the read-back points: w carries whether the point is shown
// (0 next to a cut and on released pieces); the alpha test drops those parts.
uniform float S;

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.xyz, 1.0);
    // Blue-grey steel: darker than the storm sky, yet apart from the brown ground.
    gl_FrontColor = vec4(vec3(0.17, 0.19, 0.24) * S, gl_Vertex.w);
}
