// Version, memory and error printing.
#include <atomic>
#include <cstdlib>

#include "interface_functions.hpp"
#include "standin/error_log.hpp"
#include "standin/interface.hpp"

namespace standin
{
	namespace
	{
		// Blocks handed out and not yet freed. A realloc that moves or resizes a block leaves the
		// count alone, since one block stays one block.
		std::atomic<int64_t>	g_Live{ 0 };
		// A running total that is not lowered by a free. Allocating 100 bytes and then growing the
		// block to 150 adds 250, because a realloc adds its whole new size.
		std::atomic<uint64_t>	g_Requested{ 0 };

		void	record(const char *p_description, const char *p_message, const char *p_function, const char *p_file, int32_t p_line,
					GDExtensionBool p_editor_notify, bool p_warning)
		{
			// Building a std::string from a null pointer is undefined, so a null text becomes an
			// empty one. The variants without a message rely on this when they pass nullptr.
			auto	text = [](const char *p) { return std::string(p ? p : ""); };
			ErrorLog::record({ text(p_description), text(p_message), text(p_function), text(p_file), p_line, p_editor_notify != 0, p_warning });
		}
	}

	const GDExtensionGodotVersion2	&engine_version()
	{
		// Built once, on the first call. Its texts are string literals, so a plain copy of the
		// struct, as get_godot_version2 makes, keeps valid pointers.
		static const GDExtensionGodotVersion2	kVersion = {
			4, 5, 0, 0x040500, "stable", "flarewisp_standin", "", 0, "Godot Engine v4.5.stable.flarewisp_standin",
		};
		return kVersion;
	}

	int64_t	live_allocations()
	{
		return g_Live.load(std::memory_order_acquire);
	}

	uint64_t	requested_bytes()
	{
		return g_Requested.load(std::memory_order_acquire);
	}

	namespace iface
	{
		void	get_godot_version2(GDExtensionGodotVersion2 *r_godot_version)
		{
			if (r_godot_version)
				*r_godot_version = engine_version();
		}

		void	*mem_alloc(size_t p_bytes)
		{
			// Counted before malloc runs, so a request that fails is still in the total.
			g_Requested.fetch_add(p_bytes, std::memory_order_relaxed);
			// malloc(0) may return null, which a caller would read as out of memory. Asking for
			// one byte gives a real block that counts as live and must be freed.
			void	*block = std::malloc(p_bytes ? p_bytes : 1);
			if (block)
				g_Live.fetch_add(1, std::memory_order_acq_rel);
			return block;
		}

		void	*mem_realloc(void *p_ptr, size_t p_bytes)
		{
			if (!p_ptr)
				return mem_alloc(p_bytes);
			// A size of zero frees the block here, because what realloc itself does with zero
			// varies between C libraries.
			if (p_bytes == 0)
			{
				mem_free(p_ptr);
				return nullptr;
			}
			g_Requested.fetch_add(p_bytes, std::memory_order_relaxed);
			// If realloc fails it returns null and the old block stays valid and owned by the
			// caller, so the live count is still right.
			return std::realloc(p_ptr, p_bytes);
		}

		void	mem_free(void *p_ptr)
		{
			if (!p_ptr)
				return;
			g_Live.fetch_sub(1, std::memory_order_acq_rel);
			std::free(p_ptr);
		}

		void	print_error(const char *p_description, const char *p_function, const char *p_file, int32_t p_line, GDExtensionBool p_editor_notify)
		{
			record(p_description, nullptr, p_function, p_file, p_line, p_editor_notify, false);
		}

		void	print_error_with_message(const char *p_description, const char *p_message, const char *p_function, const char *p_file,
					int32_t p_line, GDExtensionBool p_editor_notify)
		{
			record(p_description, p_message, p_function, p_file, p_line, p_editor_notify, false);
		}

		void	print_warning(const char *p_description, const char *p_function, const char *p_file, int32_t p_line, GDExtensionBool p_editor_notify)
		{
			record(p_description, nullptr, p_function, p_file, p_line, p_editor_notify, true);
		}

		void	print_warning_with_message(const char *p_description, const char *p_message, const char *p_function, const char *p_file,
					int32_t p_line, GDExtensionBool p_editor_notify)
		{
			record(p_description, p_message, p_function, p_file, p_line, p_editor_notify, true);
		}
	}
}
