#version 450
// A small shader whose mode, a specialization constant, picks one of three outputs. Compared as
// a constant, the mode makes glslang emit specialization-constant operations; COPIED compares a
// copy in a variable instead.
layout(constant_id = 0) const uint mode = 0u;
layout(location = 0) in vec4 shade;
layout(location = 0) out vec4 color;

void main() {
#ifdef COPIED
    uint selected = mode;
#else
    const uint selected = mode;
#endif
    if (selected == 1u) {
        color = shade;
    } else if (selected == 2u) {
        color = shade * 2.0;
    } else {
        color = vec4(0.25);
    }
}
