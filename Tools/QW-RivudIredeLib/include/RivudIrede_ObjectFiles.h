// What the baker reads and rewrites inside loaded object files: editor-only
// objects, and the file paths objects hold; and what a file's read lost.
//
// Editor-only objects: those of a class whose name starts with "CEditor" (in
// any case) or is "CAnnotation". Stripping one also strips what it alone
// holds: every object of its file reachable from it through links, single
// or array, that no second object links to (an object two others link to is
// shared: it stays, and the walk does not go through it). Objects are
// stripped in file order, each editor object after what it held, and
// unlinked at once, so what a stripped object shared with a later editor
// object belongs to that one alone by then. The walk keeps its own list (no
// recursion); the file closes the holes of all removals in one pass.
//
// Path fields: fields with one of the path semantics (codes 1 to 16).
// Dependencies are read from 8-bit and 16-bit strings and arrays of them,
// except fields marked transient (flag 32: paths that are no dependencies);
// remaps rewrite the 8-bit strings and arrays of them.
#pragma once

#include "hbo_file.h"

namespace Flarewisp
{
	class CMessageStream;

	namespace BakeObjectFiles
	{
		static constexpr s32	kFirstPathSemantic = 1;
		static constexpr s32	kLastPathSemantic = 16;

		bool	IsEditorOnly(const CBaseObject &object);
		bool	IsPathField(const HBO::CFieldDefinition &field);
		bool	IsDependencyField(const HBO::CFieldDefinition &field);
		bool	IsRemappedPathField(const HBO::CFieldDefinition &field);

		// Strips the file's editor-only objects (see above); the number of
		// objects removed. False, nothing removed, when out of memory.
		bool	RemoveEditorObjects(CBaseObjectFile &file, u32 *outRemoved = nullptr);

		// Asked once per non-empty path string of a remapped path field, with
		// the object whose field holds it: true when it changed the path.
		typedef bool	(*FRemapPath)(void *object, const CBaseObject &owner, CString &path);
		// Rewrites the path strings of every object of the file through the
		// callback; a field that changed is written back through the object
		// model (CBaseObject::SetField, so its callbacks run). The number of
		// fields written.
		u32		RemapPaths(CBaseObjectFile &file, FRemapPath remap, void *object);

		// What the read of a file lost, from the read's messages (which hold
		// errors), as a refusal to bake it says it: "has values it cannot
		// read", "lost links to objects its reader did not keep" (the
		// reader's error for a link it left empty), or both. A file that lost
		// either would bake other than it says.
		const char	*ReadLosses(const CMessageStream &loadMessages);
	}
}
