// The project settings root: its section links, loading, applying to the
// process, the build-tag rule and the registration of the settings classes.
#include "ps_project_settings.h"
#include "ps_particles.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_path.h"
#include "kr_stream.h"

#include <atomic>

namespace Flarewisp
{
	namespace
	{
		// Loads a project settings root from a file, fills in the sections it lacks and pushes its
		// values into process-wide state. Both load functions end in _FromFile, which finds the
		// root object and has CreateMissingSections complete it. LoadAndApply wraps a load in a
		// short-lived context of its own and calls Apply once the caller's check agrees.
		// ResetGlobals undoes what Apply wrote. Of that state only the spatial layers switch lives
		// here, as an atomic; SanitizeBuildTag stands apart and serves the parsing of build
		// versions.
		bool	IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
		bool	IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
		bool	IsDigit(char c) { return c >= '0' && c <= '9'; }

		// The Features section's default until a project says otherwise.
		constinit std::atomic<bool>	g_EnableSpatialLayers{ true };

		// The section fields in declaration order, with their field indices
		// found once (the class layout is fixed for the process).
		constexpr const char	*kSectionFields[CProjectSettings::kSectionCount] =
		{
			"General", "Scene", "LOD", "Constants", "Features", "Assets", "Budgets", "Baking", "Editor", "Rendering", "Documentation",
		};
	}

	// Turns a text into an identifier in place: outer white space is cut, and each byte that is no
	// ASCII letter, digit or underscore becomes "_", as does a leading digit. " 2nd-build " has
	// begin 1 and end 10, so 9 characters are kept and the result is "_nd_build". A text of white
	// space alone ends up empty, and a character of several UTF-8 bytes gives one "_" per byte.
	void	SanitizeBuildTag(CString &text)
	{
		if (text.Empty())
			return;
		const CStringView	view = text.RawViewForWriting();
		char	*data = const_cast<char*>(view.Data());
		if (data == nullptr)
			return;
		u32	begin = 0;
		u32	end = view.Length();
		while (begin < end && IsSpace(data[begin]))
			++begin;
		while (end > begin && IsSpace(data[end - 1]))
			--end;
		const u32	length = end - begin;
		for (u32 i = 0; i < length; ++i)
		{
			// The write index i never passes the read index begin + i, so the text can be shifted
			// left over itself without losing unread characters.
			const char	c = data[begin + i];
			const bool	keep = c == '_' || IsLetter(c) || (i != 0 && IsDigit(c));
			data[i] = keep ? c : '_';
		}
		// The tail is zeroed so the length is rebuilt at `length`.
		for (u32 i = length; i < view.Length(); ++i)
			data[i] = '\0';
		text.RebuildAfterRawModification();
	}

	//----------------------------------------------------------------------------

	CProjectSettings::CProjectSettings() {}

	CProjectSettings::~CProjectSettings()
	{
		// Last declared first.
		m_Documentation = nullptr;
		m_Rendering = nullptr;
		m_Editor = nullptr;
		m_Baking = nullptr;
		m_Budgets = nullptr;
		m_Assets = nullptr;
		m_Features = nullptr;
		m_Constants = nullptr;
		m_LOD = nullptr;
		m_Scene = nullptr;
		m_General = nullptr;
	}

	// CreateMissingSections looks these fields up by name through kSectionFields, so a field
	// renamed here must be renamed there too.
	HBO::CClassDefinition	*CProjectSettings::BuildClassDefinition(CProjectSettings *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CProjectSettings>("CProjectSettings");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Project")
			.AddField("General", p->m_General)
			.AddField("Scene", p->m_Scene)
			.AddField("LOD", p->m_LOD)
			.AddField("Constants", p->m_Constants)
			.AddField("Features", p->m_Features)
			.SetCategory("Assets")
			.AddField("Assets", p->m_Assets)
			.AddField("Budgets", p->m_Budgets)
			.AddField("Baking", p->m_Baking)
			.SetCategory("Editor")
			.AddField("Editor", p->m_Editor)
			.AddField("Rendering", p->m_Rendering)
			.AddField("Documentation", p->m_Documentation);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CProjectSettings)

	bool	CProjectSettings::HasAllSections() const
	{
		return m_General != nullptr && m_Scene != nullptr && m_LOD != nullptr && m_Constants != nullptr && m_Features != nullptr &&
			   m_Assets != nullptr && m_Budgets != nullptr && m_Baking != nullptr && m_Editor != nullptr && m_Rendering != nullptr &&
			   m_Documentation != nullptr;
	}

	// Creates a section for each null link and leaves existing sections untouched. It stops at the
	// first failure, and the sections linked before that stay linked.
	bool	CProjectSettings::CreateMissingSections()
	{
		static u32	s_FieldIndices[kSectionCount] = {};
		static bool	s_Found = false;
		if (!s_Found)
		{
			for (u32 i = 0; i < kSectionCount; ++i)
				s_FieldIndices[i] = FindFieldIndex(kSectionFields[i]);
			s_Found = true;
		}
		struct SSection
		{
			const HBO::PLinkValue	&m_Link;
			HBO::CHandler			*m_Handler;
		};
		// The order must match kSectionFields: index i picks the link and handler here and the
		// field index there, so a swapped row would put a section into another one's field.
		const SSection	sections[kSectionCount] =
		{
			{ m_General, CProjectSettingsGeneral::m_Handler }, { m_Scene, CProjectSettingsScene::m_Handler },
			{ m_LOD, CProjectSettingsLOD::m_Handler }, { m_Constants, CProjectSettingsConstants::m_Handler },
			{ m_Features, CProjectSettingsFeatures::m_Handler }, { m_Assets, CProjectSettingsAssets::m_Handler },
			{ m_Budgets, CProjectSettingsBudgets::m_Handler }, { m_Baking, CProjectSettingsBaking::m_Handler },
			{ m_Editor, CProjectSettingsEditor::m_Handler }, { m_Rendering, CProjectSettingsRendering::m_Handler },
			{ m_Documentation, CProjectSettingsDocumentation::m_Handler },
		};
		for (u32 i = 0; i < kSectionCount; ++i)
		{
			if (sections[i].m_Link != nullptr)
				continue;
			QW_RELEASE_ASSERT_MESSAGE(sections[i].m_Handler != nullptr, "HBO handler invoked without prior call to RegisterHandler() !");
			if (sections[i].m_Handler == nullptr)
				return false;
			// The section is created in the root's own context and file, so it belongs with the
			// object that will link to it.
			const PBaseObject	created = HBO::CContext::NewObjectFromHandler(sections[i].m_Handler, Context(), File());
			CBaseSettings	*section = static_cast<CBaseSettings*>(created.Get());
			if (section == nullptr)
				return false;
			// Defaults are set before the link is made, so the root never points at a section that
			// has not been reset.
			section->ResetToDefaults();
			const HBO::PLinkValue	link(section);
			if (!SetField(s_FieldIndices[i], &link))
			{
				// The root did not take the link, so the new object is detached again instead of
				// staying behind in the file.
				section->Unlink();
				return false;
			}
		}
		return true;
	}

	// Gives the root only when it has all its sections. An unregistered class, a file without a
	// root and a section that could not be created all end in the same error message and a null
	// result.
	TRefPtr<CProjectSettings>	CProjectSettings::_FromFile(const PBaseObjectFile &file, const char *pathForMessage)
	{
		TRefPtr<CProjectSettings>	root;
		if (m_Handler != nullptr)
		{
			const PBaseObject	found = file->FindFirstObjectOfClass(m_Handler);
			// The kind is confirmed before the static cast, which checks nothing itself.
			if (found != nullptr && HBO::IsKindOf(m_Handler, found.Get()))
				root = static_cast<CProjectSettings*>(found.Get());
		}
		if (root != nullptr && root->CreateMissingSections())
			return root;
		CLog::Log(LogLevel_Error, Particles::LogClass(), "Failed to load project settings \"%s\".", pathForMessage);
		return TRefPtr<CProjectSettings>();
	}

	// A null context or a file that does not load gives null with no message from this function;
	// later failures are logged by _FromFile.
	TRefPtr<CProjectSettings>	CProjectSettings::LoadFromStream(CConstMemoryStream &stream, HBO::CContext *context, const CString &path, CMessageStream *messages)
	{
		if (context == nullptr)
			return TRefPtr<CProjectSettings>();
		const PBaseObjectFile	file = context->LoadFile(stream, path, true, messages);
		if (file == nullptr)
			return TRefPtr<CProjectSettings>();
		return _FromFile(file, path.Data());
	}

	TRefPtr<CProjectSettings>	CProjectSettings::LoadFromPath(const CString &path, HBO::CContext *context)
	{
		if (context == nullptr)
			return TRefPtr<CProjectSettings>();
		const PBaseObjectFile	file = context->LoadFileFromPath(path, true);
		if (file == nullptr)
			return TRefPtr<CProjectSettings>();
		// Only the file name goes into the error message here, while LoadFromStream passes the
		// path as it got it.
		return _FromFile(file, CFilePath::ExtractFilename(path));
	}

	// Reports how far it came: NoContext when the context cannot be allocated, NotAProject when no
	// usable root is found, Declined when `check` returns false, otherwise Applied. A null `check`
	// accepts the project. The settings do not outlive the call, so `check` must not keep the
	// reference it is given.
	CProjectSettings::ELoadAndApply	CProjectSettings::LoadAndApply(const void *bytes, u32 size, FCheckProject check, void *user, CMessageStream *messages)
	{
		HBO::CContext	*context = Mem::New<HBO::CContext>();
		if (context == nullptr)
			return LoadAndApply_NoContext;
		ELoadAndApply	result = LoadAndApply_NotAProject;
		{
			CConstMemoryStream		stream(bytes, size);
			const PProjectSettings	settings = LoadFromStream(stream, context, CString(kFileName), messages);
			if (settings != nullptr && settings->m_General != nullptr)
			{
				result = check == nullptr || check(user, *settings) ? LoadAndApply_Applied : LoadAndApply_Declined;
				if (result == LoadAndApply_Applied)
					settings->Apply();
			}
		}
		// The settings were released above: the context goes with no object held.
		context->UnloadAllFiles();
		Mem::Delete(context);
		return result;
	}

	// A missing section leaves its part of the process state as it was. The scene parameters are
	// the exception: they are recorded on each call, with no LOD settings and an infinite teleport
	// distance when those sections are absent.
	void	CProjectSettings::Apply()
	{
		if (m_Scene != nullptr)
			m_Scene->Apply();
		if (m_Constants != nullptr)
			m_Constants->RegisterGlobalConstants();
		if (m_Features != nullptr)
			SetEnableSpatialLayers(m_Features->m_EnableSpatialLayers);
		// After the Scene section: the LOD distances are converted into the
		// unit it just set.
		_RecordSceneParameters();
	}

	// Needs no loaded project. It mirrors Apply step by step, so a new global written there needs
	// its reset here. Resetting the scene parameters also moves their generation on, which makes
	// hosts pick up the reset at their next ConfigureCollection.
	void	CProjectSettings::ResetGlobals()
	{
		CProjectSettingsScene::ResetGlobals();
		CProjectSettingsConstants::UnregisterGlobalConstants();
		SetEnableSpatialLayers(true);
		_ResetSceneParameters();
	}

	// The switch can be read from any thread without a lock. It is not tied to the lock of the
	// scene parameters, so a reader may see the new switch beside the old distances while Apply
	// runs.
	void	CProjectSettings::SetEnableSpatialLayers(bool enable) { g_EnableSpatialLayers.store(enable); }
	bool	CProjectSettings::EnableSpatialLayers() { return g_EnableSpatialLayers.load(); }
}
