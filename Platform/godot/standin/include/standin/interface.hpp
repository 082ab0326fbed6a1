// The engine's side of the GDExtension interface: the look-up function an
// extension's entry receives, and what tests read about its use.
#pragma once

#include <string>
#include <vector>

#include "godot/gdextension_abi.h"

namespace standin
{
	// The interface function of that name, or null when the stand-in has
	// none; every name asked for is remembered.
	GDExtensionInterfaceFunctionPtr	get_proc_address(const char *p_name);
	std::vector<std::string>		asked_names();
	void							clear_asked_names();
	// Every name the stand-in answers, in table order.
	std::vector<std::string>		interface_names();

	// The version the stand-in reports: 4.5.0 stable.
	const GDExtensionGodotVersion2	&engine_version();

	// Blocks from mem_alloc and mem_realloc not yet freed.
	int64_t							live_allocations();
	// The bytes asked of mem_alloc and mem_realloc so far (a reallocation
	// counted at its new size), from any thread: what an extension asks of
	// the engine's allocator over a stretch of time is the difference.
	uint64_t						requested_bytes();
}
