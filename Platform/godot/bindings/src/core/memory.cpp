// Memory through the engine.
#include "godot/core/memory.hpp"

#include "godot/core/interface.hpp"

namespace godot
{
	// Routes allocation, reallocation and release to the engine's allocator, for direct calls and
	// for the tagged operator new; p_pad_align is accepted but has no effect.
	void	*Memory::alloc_static(size_t p_bytes, bool p_pad_align)
	{
		return internal::gdextension.mem_alloc(p_bytes);
	}

	void	*Memory::realloc_static(void *p_memory, size_t p_bytes, bool p_pad_align)
	{
		return internal::gdextension.mem_realloc(p_memory, p_bytes);
	}

	void	Memory::free_static(void *p_memory, bool p_pad_align)
	{
		if (p_memory)
			internal::gdextension.mem_free(p_memory);
	}
}

void	*operator new(size_t p_size, godot::internal::AllocTag)
{
	return godot::Memory::alloc_static(p_size);
}

// The language calls this form itself only when a constructor throws after the matching tagged
// new; an ordinary delete expression does not choose it.
void	operator delete(void *p_memory, godot::internal::AllocTag)
{
	godot::Memory::free_static(p_memory);
}
