#include "qw_effect.h"

#include "core/qw_runtime_string.h"
#include "qw_effect_host.h"
#include "qw_failed_condition.h"
#include "qw_threads.h"
#include "engine/qw_logs.h"
#include "internal/qw_project_settings.h"
#include "internal/qw_resource_changes.h"
#include "internal/qw_scene.h"

#include "ge_coordinate_frame.h"
#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "ps_event_connection_map.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module.h"
#include "kr_file.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_path.h"
#include "kr_stream.h"
#include "kr_string_utils.h"

#include <cstring>

#include <godot/classes/engine.hpp>
#include <godot/core/class_db.hpp>
#include <godot/core/error_macros.hpp>
#include <godot/core/interface.hpp>
#include <godot/core/memory.hpp>
#include <godot/variant/callable.hpp>

using namespace Flarewisp;

namespace godot
{
	namespace
	{
		constexpr const char	*kSource = "src/core/qw_effect";
		constexpr const char	*kLabel = "[Flarewisp] src/core/qw_effect";
		constexpr const char	*kResPrefix = "res://";
		constexpr u32			kResPrefixLength = 6;

		// Appends each dependency the effect reports, as Godot should find it.
		struct SDependencyList
		{
			PackedStringArray	*m_Out = nullptr;
			CString				m_Root;		// the pack root below "res://", purified; empty for "res://" itself

			bool	Add(const SResourceDependency &record)
			{
				const CString	&stored = record.m_Path;
				if (Strings::EndsWith(stored.View(), CStringView("qwma")))
					return true;
				CString	joined = m_Root;
				CFilePath::JoinString(joined, stored);
				CFilePath::Purify(joined);
				const bool	inside = !CFilePath::IsAbsolute(stored.View()) && !CFilePath::IsAbsolute(joined.View()) &&
									 !CFilePath::ClimbsAboveRoot(joined.View()) && _IsBelowRoot(joined);
				if (!inside)
				{
					CLog::Log(LogLevel_Warning, QWLogs::GodotLogClass(), "QWEffect: dependency '%s' is outside the source pack; skipped",
							  stored.Data() != nullptr ? stored.Data() : "");
					return true;
				}
				m_Out->push_back(String(kResPrefix) + ToGodotString(joined));
				return true;
			}

			bool	_IsBelowRoot(const CString &joined) const
			{
				const u32	length = m_Root.Length();
				if (length == 0)
					return true;
				return joined.Length() > length && memcmp(joined.Data(), m_Root.Data(), length) == 0 && joined.Data()[length] == '/';
			}
		};

		// A coordinate frame as the project file names it: one of the four
		// frames, else the custom axes.
		CString	_FrameName(const u32 (&axes)[3])
		{
			static const char	*const kFrames[] = { "Right_Handed_Y_Up", "Right_Handed_Z_Up", "Left_Handed_Y_Up", "Left_Handed_Z_Up" };
			for (u32 frame = 0; frame < 4; ++frame)
			{
				const EAxis	*known = CCoordinateFrame::AxisSystem(ECoordinateFrame(frame));
				if (known[0] == axes[0] && known[1] == axes[1] && known[2] == axes[2])
					return CString(kFrames[frame]);
			}
			static const char	*const kAxes[] = { "Left", "Right", "Down", "Up", "Backward", "Forward" };
			const auto	axis = [](u32 id) { return id < 6 ? kAxes[id] : "?"; };
			return CString::Format("Custom (X %s, Y %s, Z %s)", axis(axes[0]), axis(axes[1]), axis(axes[2]));
		}

		// The pack root below "res://", purified; a root that is not a "res://"
		// path (settings not loaded) stands for "res://" itself.
		CString	_PackRootBelowRes()
		{
			const QWProjectSettings	*settings = QWEffectHost::ProjectSettings();
			if (settings == nullptr)
				return CString();
			const CString	&root = settings->m_PackRoot;
			if (root.Length() < kResPrefixLength || memcmp(root.Data(), kResPrefix, kResPrefixLength) != 0)
				return CString();
			CString	below(root.Data() + kResPrefixLength);
			CFilePath::Purify(below);
			// The settings keep the root inside "res://"; a root that says
			// otherwise is not trusted to hold anything.
			if (CFilePath::ClimbsAboveRoot(below.View()) || CFilePath::IsAbsolute(below.View()))
				return CString("..");
			return below;
		}
	}

	QWEffect::~QWEffect()
	{
		m_RuntimeEffect = nullptr;
	}

	void	QWEffect::_bind_methods()
	{
		ClassDB::bind_method(D_METHOD("load", "load_path"), &QWEffect::load);
		ClassDB::bind_method(D_METHOD("_get_load_path"), &QWEffect::_get_load_path);
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::STRING, "load_path", PROPERTY_HINT_FILE, "*.qwb", PROPERTY_USAGE_DEFAULT),
							  "load", "_get_load_path");
	}

	Error	QWEffect::load(const String &load_path)
	{
		String	previousPath;
		{
			CCriticalSectionScope	lock(m_Lock);
			previousPath = m_LoadPath;
			m_LoadPath = load_path;
		}
		IFileSystem	*fileSystem = File::DefaultFileSystem();
		HBO::CContext	*context = HBO::DefaultContext();
		if (fileSystem == nullptr || context == nullptr)
			return FAILED;
		const CString	path = ToRuntimeString(load_path);
		u32				size = 0;
		u8				*buffer = fileSystem->Bufferize(path, &size, true);
		if (buffer == nullptr)
		{
			// Nothing was read, so the effect held plays on: the path goes on
			// naming it, so that the property, a save of the resource and the
			// emitters that match their lists by path all tell the effect that
			// plays. Holding none, the resource keeps the path it was asked for.
			if (get_effect() != nullptr)
			{
				{
					CCriticalSectionScope	lock(m_Lock);
					m_LoadPath = previousPath;
				}
				const CString	playing = ToRuntimeString(previousPath);
				report_failed_condition("load", kLabel, __LINE__, false, "Cannot open file '%s'; the effect loaded from '%s' keeps playing.", path.Data(), playing.Data());
			}
			else
				report_failed_condition("load", kLabel, __LINE__, false, "Cannot open file '%s'.", path.Data());
			return FAILED;
		}

		// The object file registered under the path is the effect these
		// bytes make only when it was read from the same bytes; otherwise
		// (re-baked on disk, registered by another reader) they are read
		// anew. The bytes of the effect this resource holds: it stays, and
		// its holders play on, unless a file it reads beside its bake (a mesh
		// baked anew, a mesh file edited) changed since it was read: it is
		// then read anew too, and what changed is read again by the caches
		// (before the effect, so that it gets it, when on the main thread).
		const CBaseObjectFile::SSourceStamp	stamp = CBaseObjectFile::SSourceStamp::Of(buffer, size);
		CString	purePath = path;
		CFilePath::Purify(purePath);
		const PBaseObjectFile	registered = context->FindFile_Pure(purePath.View());
		const bool				current = registered != nullptr && registered->SourceStamp().Known() && registered->SourceStamp() == stamp;
		PParticleEffect			effect = get_effect();
		SEffectLoadRefusal		refusal;
		const bool				watched = _WatchesDependencies();
		QWDependencyStamps		dependencies;
		bool					dependenciesChanged = false;
		if (watched && current && effect != nullptr && effect->File() == registered.Get())
		{
			dependencies.Stamp(*effect);
			TArray<CString>		changed;
			CCriticalSectionScope	lock(m_Lock);
			dependenciesChanged = m_Dependencies.Stamped() && dependencies.Differs(m_Dependencies, changed);
			for (const CString &file : changed)
				QWResourceChanges::Announce(file);
		}
		QWResourceChanges::Publish();
		if (!current || effect == nullptr || effect->File() != registered.Get() || dependenciesChanged)
		{
			// Baked effects in either encoding: the editor bakes as text when
			// "flarewisp/editor/debug_baked_effects" is on or an asset's
			// configuration asks for it, and such a bake must still play. The
			// file must still be the baker's, of this version and coordinate
			// system.
			SEffectLoadCtl	ctl = SEffectLoadCtl::Runtime();
			ctl.m_ExpectedEncoding = SEffectLoadCtl::kEncoding_Any;
			ctl.m_Reload = registered != nullptr && (!current || dependenciesChanged);
			ctl.m_Refusal = &refusal;
			CConstMemoryStream	stream(buffer, size);
			{
				// Its shapes are built from the cached meshes: off the main
				// thread, no publish reads one again meanwhile.
				const QWResourceChanges::CReading	reading;
				effect = CParticleEffect::Load(stream, path, ctl, context, CStringView("Default"));
			}
			if (effect != nullptr && effect->File() != nullptr)
				effect->File()->SetSourceStamp(stamp);
			// The same bake names the same files: those just stamped.
			if (watched && effect != nullptr && !dependenciesChanged)
				dependencies.Stamp(*effect);
		}
		if (watched && effect != nullptr)
		{
			CCriticalSectionScope	lock(m_Lock);
			m_Dependencies = static_cast<QWDependencyStamps&&>(dependencies);
		}
		Mem::_RawFree(buffer);
		// Off the main thread the install is left to it: pending from the
		// moment the effect is the held one, so that an instance asked for on
		// the main thread meanwhile runs it first.
		QWScene		*scene = QWEffectHost::Scene();
		const bool	installLater = effect != nullptr && effect->ConnectionMap() != nullptr && scene != nullptr && !QWMainThread::is_current();
		_Replace(effect, installLater);

		if (!report_failed_condition("load", kLabel, __LINE__, effect != nullptr, "Failed to load the Flarewisp effect %s", path.Data()))
		{
			// The bake is not wrong, only older than the pack's settings: the
			// user is told what differs and what mends it.
			if (refusal.m_OtherCoordinateSystem)
			{
				const CString	baked = _FrameName(refusal.m_EffectAxes);
				const CString	now = _FrameName(refusal.m_CurrentAxes);
				report_failed_condition("load", kLabel, __LINE__, false,
										"Flarewisp effect %s: baked for the coordinate frame %s, but the source pack's project sets %s; "
										"re-import it (and export again) to bake it for the current settings",
										path.Data(), baked.Data(), now.Data());
			}
			return FAILED;
		}
		if (!report_failed_condition("load", kLabel, __LINE__, effect->ConnectionMap() != nullptr,
									 "Failed to load the Flarewisp effect's connection map: %s", path.Data()))
			return FAILED;
		if (scene == nullptr)
			return FAILED;
		if (installLater)
		{
			_QueueFinish();
			return OK;
		}
		if (!_Install(effect.Get(), load_path, scene))
			return FAILED;
		if (_TakeChange())
			emit_changed();
		return OK;
	}

	bool	QWEffect::_WatchesDependencies()
	{
		// Only the editor changes the files a game reads; an exported game
		// reads each once.
		const Engine	*engine = Engine::get_singleton();
		return engine != nullptr && engine->is_editor_hint();
	}

	void	QWEffect::_Replace(const PParticleEffect &effect, bool installPending)
	{
		CCriticalSectionScope	lock(m_Lock);
		// The holders handed the effect this one replaces (or handed none
		// while there was none) are to be told, once it is installed.
		if (effect != m_RuntimeEffect)
		{
			m_ChangePending = m_ChangePending || m_HandedOut;
			m_HandedOut = false;
		}
		m_RuntimeEffect = effect;
		m_InstallPending = installPending;
	}

	bool	QWEffect::_TakeChange()
	{
		CCriticalSectionScope	lock(m_Lock);
		const bool	changed = m_ChangePending;
		m_ChangePending = false;
		return changed;
	}

	String	QWEffect::_get_load_path() const
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_LoadPath;
	}

	PParticleEffect	QWEffect::get_effect() const
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_RuntimeEffect;
	}

	bool	QWEffect::install_pending() const
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_InstallPending;
	}

	bool	QWEffect::_Install(CParticleEffect *effect, const String &path, QWScene *scene) const
	{
		if (const TRefPtr<CEventConnectionMap> map = effect->ConnectionMap())
		{
			for (const CEventConnectionMap::SLayerSlot &layer : map->m_LayerSlots)
			{
				if (layer.m_Descriptor == nullptr)
					continue;
				for (const TRefPtr<CRendererDataBase> &renderer : layer.m_Descriptor->m_RendererDatas)
					scene->GetOrCreateMaterial(renderer.Get());
			}
		}
		if (!effect->InstallInMediumCollection(scene->MediumCollection(), false))
		{
			CLog::Log(LogLevel_Error, QWLogs::GodotLogClass(), "QWEffect fail to install effect: %s.", path.utf8().get_data());
			return false;
		}
		return true;
	}

	bool	QWEffect::_RunPendingInstall()
	{
		PParticleEffect	effect;
		String			path;
		{
			CCriticalSectionScope	lock(m_Lock);
			if (!m_InstallPending)
				return true;
			m_InstallPending = false;
			effect = m_RuntimeEffect;
			path = m_LoadPath;
		}
		QWScene	*scene = QWEffectHost::Scene();
		return scene != nullptr && _Install(effect.Get(), path, scene);
	}

	void	QWEffect::_QueueFinish()
	{
		// The queued call holds the resource: a loader thread's caller may
		// drop it before the main thread gets there.
		struct SHold
		{
			Ref<QWEffect>	m_Effect;
		};
		SHold	*hold = memnew(SHold);
		hold->m_Effect = Ref<QWEffect>(this);
		GDExtensionCallableCustomInfo2	info = {};
		info.callable_userdata = hold;
		info.token = internal::token;
		info.call_func = [](void *userdata, const GDExtensionConstVariantPtr *, GDExtensionInt, GDExtensionVariantPtr, GDExtensionCallError *error)
		{
			error->error = GDEXTENSION_CALL_OK;
			static_cast<SHold*>(userdata)->m_Effect->_FinishDeferredLoad();
		};
		info.is_valid_func = [](void *) -> GDExtensionBool { return true; };
		info.free_func = [](void *userdata) { memdelete(static_cast<SHold*>(userdata)); };
		Callable::create_custom(info).call_deferred();
	}

	void	QWEffect::_FinishDeferredLoad()
	{
		// An instance asked for meanwhile may have run the install already,
		// and its holder plays the new effect; the holders of the one this
		// load replaced are told. An install that failed tells nobody: they
		// keep playing what they play.
		if (_RunPendingInstall() && _TakeChange())
			emit_changed();
	}

	TRefPtr<CParticleEffectInstance>	QWEffect::instantiate()
	{
		PParticleEffect	effect;
		{
			// The caller holds the effect as it is now, or waits for one: taken
			// with the mark, so that a load replacing it later tells this caller.
			CCriticalSectionScope	lock(m_Lock);
			m_HandedOut = true;
			effect = m_RuntimeEffect;
		}
		// An install a load on another thread left to the main thread (for
		// the effect just taken, or one that replaced it since) runs before
		// the instance is made.
		if (QWMainThread::is_current())
			_RunPendingInstall();
		if (effect == nullptr)
			return nullptr;
		QWScene	*scene = QWEffectHost::Scene();
		if (scene == nullptr)
		{
			CLog::Log(LogLevel_Error, QWLogs::GodotLogClass(), "QWEffect failed to instantiate effect: Flarewisp Scene is null.");
			return nullptr;
		}
		TRefPtr<CParticleEffectInstance>	instance;
		if (effect->InstallInMediumCollection(scene->MediumCollection(), false))
			instance = effect->Instantiate(scene->MediumCollection());
		if (instance == nullptr)
			CLog::Log(LogLevel_Error, QWLogs::GodotLogClass(), "QWEffect failed to instantiate effect: %s.", _get_load_path().utf8().get_data());
		return instance;
	}

	//----------------------------------------------------------------------------

	PackedStringArray	ResourceFormatLoaderQWEffect::_get_recognized_extensions() const
	{
		PackedStringArray	extensions;
		extensions.push_back("qwb");
		return extensions;
	}

	bool	ResourceFormatLoaderQWEffect::_handles_type(const StringName &type) const
	{
		return type == StringName("QWEffect");
	}

	String	ResourceFormatLoaderQWEffect::_get_resource_type(const String &path) const
	{
		return path.get_extension().to_lower() == "qwb" ? String("QWEffect") : String();
	}

	Variant	ResourceFormatLoaderQWEffect::_load(const String &path, const String &, bool, int32_t) const
	{
		Ref<QWEffect>	effect;
		effect.instantiate();
		if (effect->load(path) != OK)
			return Variant(int64_t(FAILED));
		return Variant(effect);
	}

	PackedStringArray	ResourceFormatLoaderQWEffect::_get_dependencies(const String &path, bool) const
	{
		PackedStringArray	dependencies;
		dependencies.push_back(QWEffect::kExtensionDescription);
		const CString	root = _PackRootBelowRes();
		Ref<QWEffect>	effect;
		effect.instantiate();
		const Error	err = effect->load(path);
		if (err != OK)
		{
			_err_print_error("_get_dependencies", kSource, __LINE__, "Condition \"err != OK\" is true. Returning: dependencies",
							 String("Could not load the Flarewisp effect to get its dependencies: ") + path);
			return dependencies;
		}
		const PParticleEffect	runtime = effect->get_effect();
		SDependencyList			list{ &dependencies, root };
		runtime->GatherResourceDependencies(TResourceDependencyCallback::Bind<SDependencyList, &SDependencyList::Add>(&list));
		return dependencies;
	}
}
