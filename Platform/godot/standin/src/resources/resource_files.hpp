// The files ResourceSaver writes, as ResourceLoader reads them back. They
// are kept in memory, not as bytes on disk, under the file-system path of
// their "res://" path (each project folder has files of its own), and hold
// no object: what a later load makes of one is new objects, as the
// engine's text loader makes them.
//
// A file is its main resource and the built-in resources it embeds, in the
// order the engine writes them (a resource after those it holds, the main
// one last): each with its class, its name and its stored property values
// in order, and a PackedScene with its nodes. A saved value holds no
// object and shares no container: a resource, an array or a dictionary in
// it is an RID (a type the engine never saves: an RID value is saved
// empty) numbered from 1 into the file's table of what its values hold.
#pragma once

#include <memory>
#include <vector>

#include "standin/packed_scene.hpp"

namespace standin::resource_files
{
	// What a saved value holds in the file's table: a resource, or a
	// container whose items are saved values in turn.
	struct Held
	{
		enum Kind
		{
			BUILT_IN,		// `path` the resource's id in the file
			FILE,			// `path` the file, `type` its class
			ARRAY,			// `items`, typed by `array_type` and `type` as the array was
			DICTIONARY,		// `items` key, value, key, value...
		};
		Kind					kind = BUILT_IN;
		String					path;
		StringName				type;
		Variant::Type			array_type = Variant::NIL;
		std::vector<Variant>	items;
	};

	struct Entry
	{
		String		id;			// "<file>::<id>" is its path; empty for the main resource
		StringName	class_name;
		String		name;
		std::vector<std::pair<StringName, Variant>>	values;
		std::shared_ptr<const PackedScene::Saved>	scene;
	};

	struct File
	{
		std::vector<Entry>	entries;
		std::vector<Held>	held;

		// The saved value standing for held[p_index]; whether a saved value
		// is one, and which.
		static Variant	held_value(size_t p_index);
		static bool		is_held(const Variant &p_value, size_t &r_index);
		const Entry		&main() const { return entries.back(); }
	};

	// The file written at the path, replacing any before; the file at it,
	// null when none was written.
	void						store(const String &p_path, std::shared_ptr<const File> p_file);
	std::shared_ptr<const File>	find(const String &p_path);

	// The file's main resource, read as the engine's loader reads one under
	// that cache mode: each built-in resource made (one cached under its
	// path reused as it is under CACHE_MODE_REUSE, refilled under the
	// REPLACE modes), given its name and then its stored properties one by
	// one through set(), in the file's order; the resources of other files
	// loaded by path (their cache mode CACHE_MODE_REUSE, or the same for
	// the DEEP modes). The built-in resources take their paths
	// "<path>::<id>" unless the cache is ignored. Every resource made or
	// refilled is left unmarked. Null, with the engine's error, when a
	// class cannot be made.
	Ref<Resource>	read(const String &p_path, const File &p_file, int64_t p_cache_mode);
}
