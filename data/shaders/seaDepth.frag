// Nothing but depth: the water plane asked about in occlusion queries.
void main()
{
    gl_FragColor = vec4(0.0);
}
