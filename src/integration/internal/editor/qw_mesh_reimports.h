// QWMeshReimports: the effects to import again when a mesh file they read
// changed without them. Godot imports an FBX or glTF file again by itself
// when it changes (its own importer), and nothing tells it that an effect
// reads that file: a mesh renderer draws it, a shape samples its bake (the
// ".ruvo" the effect's import bakes beside it). Nor does Godot know a
// geometry generator (".qwgo"), which no importer of its takes. Until the
// effect is imported again the editor shows the old mesh, and an export
// carries the old bake.
//
// The editor plug-in hands it what the editor tells (QWEditorPlugin):
//  - Reimported: the files Godot imported again ("resources_reimported").
//    Its mesh files are changed; its effect sources are noted as read anew,
//    while changes wait (they read the meshes as they are now);
//  - Rescan: Godot looked at its files ("filesystem_changed", the editor's
//    window focused again). Every mesh source of the pack that Godot does
//    not import (no "<file>.import" beside it) is read, and those whose
//    bytes differ from the last reading, or that are new, are changed.
//    Start takes the first reading (when the plug-in enters the editor: an
//    edit made while the editor was closed is not seen), and so does a
//    reading under another pack root than the last;
//  - TakeEffectsToReimport: the imported effect sources of the pack whose
//    dependencies (ResourceLoader::get_dependencies, which the effect
//    loader answers) name a changed mesh file or a bake of it, by the name
//    their bake stores (QWBaker::is_baked_mesh_of: "rock.fbx.ruvo", or the
//    "rock.ruvo" of an effect baked before baked meshes kept their source's
//    extension), each once, but for those noted as read anew; the changes
//    and the notes are cleared. The plug-in imports them
//    (EditorFileSystem::reimport_files) once the editor's call is over, so
//    that one batch of changes imports each effect once.
// An effect's import changes no mesh source (it writes the ".ruvo" and the
// ".qwb", which are none), so the imports it starts start nothing more.
//
// Mesh sources are the files the editor's bakes bake as meshes: geometry
// generators and the mesh files of the baker's codec (QWMeshCodec).
// Main thread: the editor's signals and the deferred call.
#pragma once

#include "hbo_file.h"

#include <godot/templates/local_vector.hpp>
#include <godot/variant/packed_string_array.hpp>
#include <godot/variant/string.hpp>

namespace Flarewisp
{
	class QWMeshReimports
	{
	public:
		// The first reading of the unimported mesh sources; nothing changed.
		void	Start();
		// True when a change waits for TakeEffectsToReimport.
		bool	Reimported(const godot::PackedStringArray &files);
		bool	Rescan();
		godot::PackedStringArray	TakeEffectsToReimport();

		// Whether the editor's bakes bake the file as a mesh an effect names (by its extension).
		static bool	IsMeshSource(const godot::String &path);

	private:
		struct SRead
		{
			godot::String					m_Path;
			CBaseObjectFile::SSourceStamp	m_Bytes;
		};

		// The pack's mesh sources that Godot does not import, as they are now.
		static godot::LocalVector<SRead>	_ReadUnimported();

		godot::LocalVector<SRead>	m_Read;
		godot::String				m_ReadIn;		// the pack's root when m_Read was read
		godot::PackedStringArray	m_Changed;		// mesh sources, waiting
		godot::PackedStringArray	m_ReadAnew;		// effect sources imported while changes wait
	};
}
