// QWBaker: the editor's baker of effect sources, owned by the plug-in (editor
// builds only; the export template bakes nothing). It embeds the asset
// baker's cookery and, from the first bake on, a bake context: a private
// resource manager over the runtime's file system with its own five resource
// handlers and an object-file context, so that baking never touches the
// runtime's global resources.
//
// The cookery is prepared once, lazily, by the first bake: the source pack
// mounted, the particle oven for "qwfx", the texture oven for the image
// extensions, the mesh oven for the geometry generators and for the mesh
// files of the baker's mesh codec (QWMeshCodec: FBX, glTF), one particle
// bake configuration. A failed preparation is tried again by the next bake.
// Bakes are serialised by the recursive lock, which the importer also holds
// across its rename of the baked file.
//
// The baker registers its mesh codec with the runtime's plug-ins (the mesh
// codec handler "ge_mesh") when it is made and withdraws it when it goes
// (a baker made while another one's codec is registered uses that one); the
// mesh files are mapped to the mesh oven only if a codec takes them when
// the cookery is prepared. What a bake loads into the cookery's context (a
// mesh generator's file) is unloaded when it ends: each bake reads its
// sources as they are then. Bakes run on the thread that calls bake(): the effect importer's,
// Godot's main thread, where the codec calls Godot's scene importers.
//
// Bake commands of a pack's configurations run only while the per-user
// editor setting kAllowBakeCommandsSetting is on (off by default): it is read
// before each bake. It is never a project setting, since a project travels
// with the pack it would trust. The editor plug-in lists it in the editor's
// settings (register_editor_settings), where the user turns it on.
#pragma once

#include "RivudIrede_Cookery.h"
#include "RivudIrede_EditorBake.h"
#include "internal/editor/qw_mesh_codec.h"

#include "hbo_file.h"
#include "kr_containers_array.h"
#include "kr_locks.h"
#include "kr_message_stream.h"
#include "kr_string.h"

namespace Flarewisp
{
	class CResourceManager;
	class CResourceHandlerImage;
	class CResourceHandlerMesh;
	class CResourceHandlerRectangleList;
	class CResourceHandlerFontMetrics;
	class CResourceHandlerVectorField;
	class COvenBakeConfig_Particle;

	class QWBakeContext : public CNonCopyable
	{
	public:
		QWBakeContext() = default;
		~QWBakeContext();

		bool	init();

		IFileSystem						*bake_fs_controller = nullptr;		// the runtime's, not owned
		CResourceManager				*bake_resource_manager = nullptr;
		HBO::CContext					*bake_context = nullptr;
		CResourceHandlerMesh			*bake_resource_mesh_handler = nullptr;
		CResourceHandlerImage			*bake_resource_image_handler = nullptr;
		CResourceHandlerRectangleList	*bake_resource_rectangle_list_handler = nullptr;
		CResourceHandlerFontMetrics		*bake_resource_fontmetrics_handler = nullptr;
		CResourceHandlerVectorField		*bake_resource_vectorfield_handler = nullptr;
	};

	class QWBaker : public CNonCopyable
	{
	public:
		static constexpr const char	*kAllowBakeCommandsSetting = "flarewisp/baking/allow_bake_commands";
		static constexpr const char	*kTargetName = EditorBake::kTargetName;

		// Registers the mesh codec (unless one of its kind is).
		QWBaker();
		// Withdraws it when it registered it.
		~QWBaker();

		// Bakes one effect of the mounted pack ("res://" source path) for the
		// build version ("Editor"); the cookery writes it into the output
		// path's directory under the source's file name.
		bool	bake(const CString &sourcePath, const CString &outputPath, const CString &buildVersion);
		bool	initialize_ifn();
		// Whether a baked effect that names the mesh path `named` (in the
		// pack) reads a bake of the mesh source `meshSource` (a pack path):
		// "rocks/rock.fbx.ruvo" as bakes name it now, or "rocks/rock.ruvo" as
		// bakes named it before baked meshes kept their source's extension
		// (CEditorMeshBake::IsBakeOf). False for a file the bakes do not bake
		// as a mesh an effect names, and when the cookery cannot be prepared.
		bool	is_baked_mesh_of(const CString &named, const CString &meshSource);

		// "BuildVersions" of the configuration: one entry "Default: <tags>"
		// (the editor's set-up: RivudIrede_EditorBake.h).
		static void		_set_build_version(COvenBakeConfig_Particle &config, const CString &buildVersion);
		static CString	platform_tags(const CString &buildVersion);
		// Every line of every message at or above the level, as "\t- %s".
		static void		dump_messages(const CMessageStream &messages, s32 minLevel);
		// Whether the per-user editor setting allows bake commands (false without an editor).
		static bool		bake_commands_allowed_by_user();
		// Lists the setting among the editor's settings: a bool, off by
		// default; a value the user chose stays. Nothing without an editor.
		static void		register_editor_settings();

		CCriticalSection	m_Lock;			// recursive: held for a whole bake, and by the importer around it
		CCookery			m_Cookery;
		QWBakeContext		*m_Context = nullptr;
		bool				m_Prepared = false;
		QWMeshCodec			m_MeshCodec;
		bool				m_MeshCodecRegistered = false;	// this baker's, withdrawn by it

	private:
		bool	_prepare_context();
		// Unloads every file of the cookery's context but those `kept`.
		void	_UnloadLoadedSince(const TArray<PBaseObjectFile> &kept);
	};

	// The plug-in's baker, built in memory it allocates (QWStartup::SSteps).
	QWBaker	*ConstructBaker(void *memory);
	void	DestructBaker(QWBaker *baker);
}
