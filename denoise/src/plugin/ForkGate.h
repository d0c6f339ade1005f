#pragma once

namespace sonoloom::denoise {

// Keeps fork() out of the spans in which a Denoiser is made or destroyed. Those take the locks of
// the plug-in registry and the SDK; a child forked while another thread held one would wait on
// it forever when it makes a Denoiser of its own. fork() now waits (pthread_atfork) until no
// span is open, so the child's locks are all free.
class ForkGate {
public:
    // One span, for its lifetime. Spans on several threads overlap freely.
    class Span {
    public:
        Span();
        ~Span();
        Span(const Span&) = delete;
        Span& operator=(const Span&) = delete;
    };
};

}  // namespace sonoloom::denoise
