// Depth only: the shadow map's framebuffer has no colour buffer.
void main()
{
    gl_FragColor = vec4(1.0);
}
