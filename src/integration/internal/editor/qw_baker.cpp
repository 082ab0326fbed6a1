// The editor baker: its bake context, its one-time preparation of the
// cookery and the bake itself. Compiled into the editor deliverables only.
#if !QW_EXPORT_TEMPLATE
#include "internal/editor/qw_baker.h"

#include "core/qw_effect_host.h"
#include "core/qw_failed_condition.h"
#include "engine/qw_logs.h"
#include "internal/qw_project_settings.h"

#include "RivudIrede_BakeConfig_Particle.h"
#include "RivudIrede_EditorBake.h"
#include "RivudIrede_EditorMeshBake.h"

#include "ge_mesh_resource_handler.h"
#include "ge_rectangle_list.h"
#include "hbo_file.h"
#include "im_resource.h"
#include "kr_file.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_path.h"
#include "kr_plugins.h"
#include "kr_resources.h"
#include "ps_resource_handlers.h"

#include <cstring>

#include <godot/classes/editor_interface.hpp>
#include <godot/classes/editor_settings.hpp>
#include <godot/classes/engine.hpp>
#include <godot/core/property_info.hpp>
#include <godot/variant/dictionary.hpp>

namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kSource = "[Flarewisp] src/integration/internal/editor/qw_baker";

// Yields the condition's own value, so it can stand inside an if; a failure is reported with the
// condition's text and the line of use.
#define QW_BAKER_CHECK(function, condition)	report_failed_condition(function, kSource, __LINE__, (condition), "Condition \"%s\" is false.", #condition)

		// A path relative to the pack root that climbs out of it, or that no
		// relation could be made for, is no path of the pack.
		bool	_LeavesPack(const CString &relative)
		{
			const CStringView	v = relative.View();
			// An empty result means no relation was found, and a leading slash means the path is
			// still absolute.
			if (v.Empty() || v[0] == '/')
				return true;
			// Looks at one segment between slashes at a time. A segment that is exactly ".."
			// refuses the path wherever it stands: "fx/../a" is refused, while "..fx/a" passes.
			for (u32 start = 0; start < v.Length(); )
			{
				u32	end = start;
				while (end < v.Length() && v[end] != '/')
					++end;
				if (end - start == 2 && v[start] == '.' && v[start + 1] == '.')
					return true;
				start = end + 1;
			}
			return false;
		}

		bool	_MentionsCommandLine(const CMessageStream &messages)
		{
			// A case-sensitive search for the word anywhere in a message; bake uses the answer
			// only to explain why commands did not run.
			for (u32 i = 0; i < messages.Count(); ++i)
			{
				if (strstr(messages[i].m_Text.Str(), "commandline") != nullptr)
					return true;
			}
			return false;
		}
	}

	//----------------------------------------------------------------------------

	bool	QWBakeContext::init()
	{
		// These checks only report. A member that is already set does not stop init, which keeps
		// it and creates just what is absent.
		QW_BAKER_CHECK("init", bake_fs_controller == nullptr);
		QW_BAKER_CHECK("init", bake_resource_manager == nullptr);
		QW_BAKER_CHECK("init", bake_context == nullptr);
		QW_BAKER_CHECK("init", bake_resource_mesh_handler == nullptr);
		QW_BAKER_CHECK("init", bake_resource_image_handler == nullptr);
		QW_BAKER_CHECK("init", bake_resource_rectangle_list_handler == nullptr);
		QW_BAKER_CHECK("init", bake_resource_fontmetrics_handler == nullptr);
		QW_BAKER_CHECK("init", bake_resource_vectorfield_handler == nullptr);

		// Handlers made before any earlier ones are forgotten would leak: a
		// second init keeps what exists.
		if (bake_resource_mesh_handler == nullptr)
			bake_resource_mesh_handler = Mem::New<CResourceHandlerMesh>();
		if (bake_resource_image_handler == nullptr)
			bake_resource_image_handler = Mem::New<CResourceHandlerImage>();
		if (bake_resource_rectangle_list_handler == nullptr)
			bake_resource_rectangle_list_handler = Mem::New<CResourceHandlerRectangleList>();
		if (bake_resource_fontmetrics_handler == nullptr)
			bake_resource_fontmetrics_handler = Mem::New<CResourceHandlerFontMetrics>();
		if (bake_resource_vectorfield_handler == nullptr)
			bake_resource_vectorfield_handler = Mem::New<CResourceHandlerVectorField>();
		// The chain stops at the first missing handler, so one report is made. What was created
		// stays in the members for the destructor to delete.
		if (!QW_BAKER_CHECK("init", bake_resource_mesh_handler != nullptr) ||
			!QW_BAKER_CHECK("init", bake_resource_image_handler != nullptr) ||
			!QW_BAKER_CHECK("init", bake_resource_rectangle_list_handler != nullptr) ||
			!QW_BAKER_CHECK("init", bake_resource_fontmetrics_handler != nullptr) ||
			!QW_BAKER_CHECK("init", bake_resource_vectorfield_handler != nullptr))
			return false;

		// Borrowed from the runtime, which is why the destructor does not delete it.
		bake_fs_controller = File::DefaultFileSystem();
		if (!QW_BAKER_CHECK("init", bake_fs_controller != nullptr))
			return false;
		if (bake_resource_manager == nullptr)
			bake_resource_manager = Mem::New<CResourceManager>(bake_fs_controller);
		if (!QW_BAKER_CHECK("init", bake_resource_manager != nullptr))
			return false;

		// The handlers are registered before the HBO context is built on this manager, so files
		// loaded through the context find a handler for each of these resource types. The mapper
		// is given plain pointers, and the destructor withdraws them before it deletes the
		// handlers.
		SResourceMapper	&mapper = bake_resource_manager->Mapper();
		mapper.RegisterHandler<CResourceMesh>(bake_resource_mesh_handler);
		mapper.RegisterHandler<CImage>(bake_resource_image_handler);
		mapper.RegisterHandler<CRectangleList>(bake_resource_rectangle_list_handler);
		mapper.RegisterHandler<CFontMetrics>(bake_resource_fontmetrics_handler);
		mapper.RegisterHandler<CVectorField>(bake_resource_vectorfield_handler);

		if (bake_context == nullptr)
			bake_context = Mem::New<HBO::CContext>(bake_resource_manager);
		return QW_BAKER_CHECK("init", bake_context != nullptr);
	}

	QWBakeContext::~QWBakeContext()
	{
		// The manager is absent when init failed before creating it; then no handler was
		// registered and there is nothing to withdraw. Once it exists, init registers all five
		// without a return in between.
		if (bake_resource_manager != nullptr)
		{
			QW_BAKER_CHECK("~QWBakeContext", bake_resource_mesh_handler != nullptr);
			QW_BAKER_CHECK("~QWBakeContext", bake_resource_image_handler != nullptr);
			QW_BAKER_CHECK("~QWBakeContext", bake_resource_rectangle_list_handler != nullptr);
			QW_BAKER_CHECK("~QWBakeContext", bake_resource_fontmetrics_handler != nullptr);
			QW_BAKER_CHECK("~QWBakeContext", bake_resource_vectorfield_handler != nullptr);
			SResourceMapper	&mapper = bake_resource_manager->Mapper();
			mapper.UnregisterHandler<CResourceMesh>(bake_resource_mesh_handler);
			mapper.UnregisterHandler<CImage>(bake_resource_image_handler);
			mapper.UnregisterHandler<CRectangleList>(bake_resource_rectangle_list_handler);
			mapper.UnregisterHandler<CFontMetrics>(bake_resource_fontmetrics_handler);
			mapper.UnregisterHandler<CVectorField>(bake_resource_vectorfield_handler);
		}
		// The loaded files hold resources of the handlers: they go first.
		if (bake_context != nullptr)
			bake_context->UnloadAllFiles();
		Mem::Delete(bake_resource_mesh_handler);
		Mem::Delete(bake_resource_image_handler);
		Mem::Delete(bake_resource_rectangle_list_handler);
		Mem::Delete(bake_resource_fontmetrics_handler);
		Mem::Delete(bake_resource_vectorfield_handler);
		// The context was constructed on the manager, so it is deleted first.
		Mem::Delete(bake_context);
		Mem::Delete(bake_resource_manager);
	}

	//----------------------------------------------------------------------------

	QWBaker::QWBaker()
	{
		// The plug-ins are withdrawn by name: a second codec of this kind
		// would, withdrawn, take the first one's place. A baker made while
		// another's codec is registered uses that one.
		for (const IPluginModule *module : CPluginsInternals::Plugins())
			if (module->Equals(m_MeshCodec))
				return;
		// Without it the mesh files stay unmapped and a shape naming one keeps
		// its warning that the mesh did not load.
		m_MeshCodecRegistered = CPluginsInternals::AddPlugin(&m_MeshCodec, true, CString(), nullptr);
		if (!m_MeshCodecRegistered)
			QW_LOG_WARNING(QWLogs::GodotLogClass(), "Couldn't register the Flarewisp mesh codec: mesh files are not baked.");
	}

	QWBaker::~QWBaker()
	{
		// Waits for a bake running on another thread to finish before the cookery is taken apart.
		CCriticalSectionScope	lock(m_Lock);
		// The cookery's ovens and configuration reference the context's objects.
		m_Cookery.Reset();
		m_Cookery.SetHBOContext(nullptr);
		Mem::Delete(m_Context);
		m_Context = nullptr;
		// A baker that found another's codec did not set this flag, so it leaves that codec
		// registered for its owner.
		if (m_MeshCodecRegistered)
			CPluginsInternals::UnloadPlugin(&m_MeshCodec);
	}

	bool	QWBaker::_prepare_context()
	{
		// A context left by an earlier failed attempt is detached from the cookery before it is
		// deleted, so that the cookery is not left pointing at freed memory.
		if (m_Context != nullptr)
		{
			m_Cookery.Reset();
			m_Cookery.SetHBOContext(nullptr);
			Mem::Delete(m_Context);
		}
		m_Context = Mem::New<QWBakeContext>();
		// When init fails the half-built context stays in m_Context; the next call, or the
		// destructor, disposes of it.
		return m_Context != nullptr && m_Context->init();
	}

	bool	QWBaker::initialize_ifn()
	{
		// bake and is_baked_mesh_of call this while they hold m_Lock, so the lock has to let the
		// same thread enter twice.
		CCriticalSectionScope	lock(m_Lock);
		if (m_Prepared)
			return true;
		// The second attempt runs only when the first was reported as failed, and begins by
		// discarding the first one's context.
		if (!report_failed_condition("initialize_ifn", kSource, __LINE__, _prepare_context(),
									 "Condition \"bake_context != nullptr && bake_context->init()\" is false.") &&
			!_prepare_context())
		{
			QW_LOG_ERROR(QWLogs::GodotLogClass(), "Couldn't Initialize Cookery: Failed to create SBakeContext.");
			return false;
		}
		m_Cookery.SetHBOContext(m_Context->bake_context);

		// The project's pack root is the bake context's pack: the settings
		// holder mounts it at the virtual root of the runtime's file system
		// (the bake context's), once; a second mount would shadow it.
		const QWProjectSettings	*settings = QWEffectHost::ProjectSettings();
		// The pack root is needed from here on, so preparation stops until the project settings
		// are loaded.
		if (settings == nullptr || !settings->is_loaded())
		{
			QW_LOG_ERROR(QWLogs::GodotLogClass(), "Couldn't Initialize Cookery: Failed to mount the source pack.");
			return false;
		}

		if (!m_Cookery.TurnOn())
		{
			QW_LOG_ERROR(QWLogs::GodotLogClass(), "Couldn't Initialize Cookery: Failed to TurnOn().");
			return false;
		}

		if (!EditorBake::AddOvens(m_Cookery, SOutputPathRemap(), QWMeshCodec::Extensions()))
			return false;

		const PBaseObjectFile	&config_file = m_Cookery.ConfigFile();
		if (!QW_BAKER_CHECK("initialize_ifn", config_file != nullptr))
		{
			QW_LOG_ERROR(QWLogs::GodotLogClass(), "Couldn't Initialize Cookery: Failed to get configFile.");
			return false;
		}
		// The debug setting enters the configuration once, at preparation, whereas bake reads it
		// again each time to choose which messages to show.
		COvenBakeConfig_Particle	*bake_config = EditorBake::ResetEffectConfig(m_Cookery, settings->m_DebugBakedEffects);
		if (!QW_BAKER_CHECK("initialize_ifn", bake_config != nullptr))
		{
			QW_LOG_ERROR(QWLogs::GodotLogClass(), "Couldn't Initialize Cookery: Failed to create bakeConfig.");
			return false;
		}
		// The version is fixed here for the configuration; the one passed to bake goes only into
		// its log lines.
		_set_build_version(*bake_config, CString(EditorBake::kEditorBuildVersion));

		// Set last, so that a return above leaves it false and the next call starts over with a
		// new context.
		m_Prepared = true;
		return true;
	}

	CString	QWBaker::platform_tags(const CString &buildVersion)
	{
		return EditorBake::PlatformTags(buildVersion);
	}

	void	QWBaker::_set_build_version(COvenBakeConfig_Particle &config, const CString &buildVersion)
	{
		// A failed call is reported and then tried once more.
		if (!report_failed_condition("_set_build_version", kSource, __LINE__, EditorBake::SetBuildVersion(config, buildVersion),
									 "Condition \"build_versions.PushBack(CString(\"Default: \") + platform_tags).Valid()\" is false."))
			EditorBake::SetBuildVersion(config, buildVersion);
	}

	void	QWBaker::dump_messages(const CMessageStream &messages, s32 minLevel)
	{
		for (u32 i = 0; i < messages.Count(); ++i)
		{
			const CMessageStream::SMessage	&message = messages[i];
			// Levels are ordered numbers: bake passes 0 to show everything and 1 to drop the
			// lowest level.
			if (message.m_Level < minLevel)
				continue;
			// Levels above error are logged as errors too, and whatever is neither error nor
			// warning as information.
			const ELogLevel	level = message.m_Level >= CMessageStream::Level_Error ? LogLevel_Error :
										 message.m_Level == CMessageStream::Level_Warning ? LogLevel_Warning : LogLevel_Info;
			const CStringView	text = message.m_Text.View();
			// Splits the text so that each line gets its own log entry. For "a\n\nb" the pieces
			// start at 0, 2 and 3, giving "a", an empty line and "b"; the next start, 5, lies past
			// the length of 4 and ends the loop.
			for (u32 start = 0; start <= text.Length(); )
			{
				u32	end = start;
				while (end < text.Length() && text[end] != '\n' && text[end] != '\r')
					++end;
				// An empty piece is logged only when a line break ends it. So "a\n" gives one
				// entry, not a blank second one, and an empty text gives none.
				if (end > start || end < text.Length())
				{
					const CString	line(CStringView(text.Data() + start, end - start));
					QW_LOG(level, QWLogs::GodotLogClass(), "\t- %s", line.Str());
				}
				// A carriage return with its line feed counts as one break; otherwise each such
				// pair would add an empty line.
				if (end < text.Length() && text[end] == '\r' && end + 1 < text.Length() && text[end + 1] == '\n')
					++end;
				start = end + 1;
			}
		}
	}

	bool	QWBaker::bake_commands_allowed_by_user()
	{
		godot::EditorInterface	*editor = godot::EditorInterface::get_singleton();
		// Whatever cannot be read counts as a refusal: no editor, no settings or no such entry all
		// answer false.
		if (editor == nullptr)
			return false;
		const godot::Ref<godot::EditorSettings>	settings = editor->get_editor_settings();
		const godot::String						name(kAllowBakeCommandsSetting);
		if (settings.is_null() || !settings->has_setting(name))
			return false;
		const godot::Variant	value = settings->get_setting(name);
		// The type is tested before the conversion, so a number such as 1 stored under this name
		// does not switch commands on.
		return value.get_type() == godot::Variant::BOOL && bool(value);
	}

	void	QWBaker::register_editor_settings()
	{
		godot::EditorInterface	*editor = godot::EditorInterface::get_singleton();
		const godot::Ref<godot::EditorSettings>	settings = editor != nullptr ? editor->get_editor_settings() : godot::Ref<godot::EditorSettings>();
		if (settings.is_null())
			return;
		const godot::String	name(kAllowBakeCommandsSetting);
		// Written only when absent, so a choice the user made in an earlier session survives
		// registration.
		if (!settings->has_setting(name))
			settings->set_setting(name, false);
		// The last argument leaves the current value alone; only the default that the editor
		// reverts to is set.
		settings->set_initial_value(name, false, false);
		// Tells the settings dialog the entry's type, so that it is edited as a boolean.
		godot::Dictionary	info;
		info["name"] = name;
		info["type"] = int64_t(godot::Variant::BOOL);
		info["hint"] = int64_t(godot::PROPERTY_HINT_NONE);
		info["hint_string"] = godot::String();
		settings->add_property_info(info);
	}

	bool	QWBaker::bake(const CString &sourcePath, const CString &outputPath, const CString &buildVersion)
	{
		CCriticalSectionScope	lock(m_Lock);
		// The first bake prepares the cookery on demand; after a failed preparation each further
		// bake tries again.
		if (!m_Prepared && !initialize_ifn())
			return false;

		QW_LOG_INFO(QWLogs::GodotLogClass(), "Begin effect baking '%s' for '%s'...", sourcePath.Str(), buildVersion.Str());
		// The target is added only while the cookery has none, so its folder comes from the output
		// path of the call that adds it and later calls keep it.
		if (m_Cookery.Targets().Count() == 0)
		{
			const CStringView	out = outputPath.View();
			u32					slash = out.Length();
			// Walks back to just after the last slash: for "out/fx/a.bin" it stops at 7, and the
			// folder taken is the first 6 characters, "out/fx". A path without a slash gives an
			// empty folder.
			while (slash > 0 && out[slash - 1] != '/')
				--slash;
			m_Cookery.AddTarget(CString(kTargetName), CString(CStringView(out.Data(), slash > 0 ? slash - 1 : 0)));
		}

		const QWProjectSettings	*settings = QWEffectHost::ProjectSettings();
		if (settings == nullptr)
			return false;
		CString				relative;
		// The cookery is given paths relative to the pack root, so the source is converted first
		// and refused if it lies elsewhere.
		CFilePath::RelativePath(relative, settings->m_PackRoot.View(), sourcePath.View());
		if (_LeavesPack(relative))
		{
			QW_LOG_ERROR(QWLogs::GodotLogClass(), "Failed baking effect '%s' for '%s': outside the source pack.", sourcePath.Str(), buildVersion.Str());
			return false;
		}

		// Asked anew for each bake, so a change of the editor setting applies to the next one
		// without preparing again.
		const bool	commandsAllowed = bake_commands_allowed_by_user();
		m_Cookery.SetBakeCommandsAllowed(commandsAllowed);

		CMessageStream	messages;
		bool			baked = false;
		// The cookery keeps for its life what a bake loads into its context
		// (a mesh generator file, say): unloaded after the bake, every source
		// is read anew by the next, so that an edit between two imports
		// reaches the second.
		TArray<PBaseObjectFile>	kept;
		// Files already loaded at this point are the ones _UnloadLoadedSince will spare.
		if (HBO::CContext *context = m_Cookery.HBOContext())
			context->CollectFiles(kept);
		{
			// The meshes the effect names are baked beside their sources, in
			// the pack the runtime reads them from, in the editor as in an
			// exported game (whose export carries them as the effect's raw
			// dependencies).
			CEditorMeshBake	meshes(m_Cookery, m_Context->bake_resource_manager, settings->m_PackRoot, messages);
			// Failed is asked after BakeAsset has returned, so it covers the meshes met during
			// that bake: an effect whose own bake succeeded still counts as failed when one of its
			// meshes did not.
			baked = m_Cookery.BakeAsset(relative, m_Cookery.ConfigFile(), messages, SBakeDependencyDelegate()) && !meshes.Failed();
		}
		// Runs whether or not the bake succeeded, and after the scope above has ended the mesh
		// bake that used the same cookery.
		_UnloadLoadedSince(kept);
		if (!commandsAllowed && _MentionsCommandLine(messages))
			QW_LOG_WARNING(QWLogs::GodotLogClass(), "Bake commands of '%s' were not run: they are off until the editor setting \"%s\" is on.",
						   sourcePath.Str(), kAllowBakeCommandsSetting);
		if (baked)
		{
			// What a bake that succeeds still warns of (a link its source's
			// reader left empty: an editor's object it dropped, say) is the
			// user's to see; everything with the debug setting.
			if (settings->m_DebugBakedEffects)
				dump_messages(messages, 0);
			else if (messages.HasWarnings())
			{
				QW_LOG_WARNING(QWLogs::GodotLogClass(), "Baked effect '%s' for '%s' with warnings:", relative.Str(), buildVersion.Str());
				dump_messages(messages, 1);
			}
			QW_LOG_INFO(QWLogs::GodotLogClass(), "Successfully baked effect '%s' for '%s'...", sourcePath.Str(), buildVersion.Str());
		}
		else
		{
			QW_LOG_ERROR(QWLogs::GodotLogClass(), "Failed baking effect '%s' for '%s'%s", relative.Str(), buildVersion.Str(), messages.Count() != 0 ? ":" : ".");
			dump_messages(messages, 1);
		}
		return baked;
	}

	bool	QWBaker::is_baked_mesh_of(const CString &named, const CString &meshSource)
	{
		CCriticalSectionScope	lock(m_Lock);
		// Prepares the cookery if needed. A failed preparation also answers false, so false does
		// not prove that the mesh is unrelated.
		return (m_Prepared || initialize_ifn()) && CEditorMeshBake::IsBakeOf(m_Cookery, named, meshSource);
	}

	void	QWBaker::_UnloadLoadedSince(const TArray<PBaseObjectFile> &kept)
	{
		HBO::CContext	*context = m_Cookery.HBOContext();
		if (context == nullptr)
			return;
		TArray<PBaseObjectFile>	loaded;
		context->CollectFiles(loaded);
		// Walks a list of its own, so unloading cannot disturb the iteration. With A kept and A
		// and B now loaded, only B is unloaded.
		for (const PBaseObjectFile &file : loaded)
			if (file != nullptr && !kept.Contains(file))
				file->Unload();
	}

	QWBaker	*ConstructBaker(void *memory)
	{
		// Constructs in place: the caller supplies memory of QWBaker's size and alignment and goes
		// on owning it.
		return new (memory) QWBaker();
	}

	void	DestructBaker(QWBaker *baker)
	{
		// Ends the object without freeing its memory, which stays with whoever supplied it to
		// ConstructBaker.
		baker->~QWBaker();
	}
}
#endif
