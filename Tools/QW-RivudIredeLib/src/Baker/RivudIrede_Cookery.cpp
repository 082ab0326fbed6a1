// The cookery: context and configuration, ovens and extensions, bakes and
// the gathering of dependencies.
#include "RivudIrede_Cookery.h"
#include "RivudIrede_BakeLog.h"

#include "hbo_class_definition.h"
#include "hbo_file.h"
#include "hbo_module.h"
#include "kr_message_stream.h"
#include "kr_path.h"
#include "kr_resources.h"
#include "kr_chartables.h"
#include "kr_string_utils.h"

namespace Flarewisp
{
	namespace
	{
		// The semantic code of fields that hold a path to a file of the pack.
		constexpr s32	kSemantic_FilePath = 13;

		bool	ListHolds(const TArray<CString> &list, const CString &path)
		{
			for (const CString &entry : list)
			{
				if (entry == path)
					return true;
			}
			return false;
		}
	}

	CCookery::CCookery() = default;

	CCookery::~CCookery()
	{
		for (COven *oven : m_Ovens)
			Mem::Delete(oven);
		m_Ovens.Clear();
		if (m_ConfigFile != nullptr)
			m_ConfigFile->Unload();
		m_ConfigFile = nullptr;
	}

	void	CCookery::SetHBOContext(HBO::CContext *context)
	{
		m_Context = context;
	}

	HBO::CContext	*CCookery::HBOContext() const
	{
		return m_Context != nullptr ? m_Context : HBO::DefaultContext();
	}

	IFileSystem	*CCookery::FileSystem() const
	{
		HBO::CContext	*context = HBOContext();
		return context != nullptr ? context->FileSystem() : nullptr;
	}

	CResourceManager	*CCookery::ResourceManager() const
	{
		HBO::CContext	*context = HBOContext();
		return context != nullptr ? context->ResourceManager() : nullptr;
	}

	bool	CCookery::AddTarget(const CString &name, const CString &outputDir)
	{
		SBakeTarget	target;
		target.m_Name = name;
		target.m_OutputDir = outputDir;
		return m_Targets.PushBack(target) != kInvalidIndex;
	}

	bool	CCookery::TurnOn()
	{
		m_ConfigFileTimes = SFileTimes();
		if ((m_Flags & BakeFlag_Quiet) == 0)
		{
			for (const SBakeTarget &target : m_Targets)
				CBakeLog::Get().Print(0, "    %7s ( %s )\n", target.m_Name.Str(), target.m_OutputDir.Str());
		}
		HBO::CContext	*context = HBOContext();
		IFileSystem		*fileSystem = FileSystem();
		if (context == nullptr)
			return false;
		PBaseObjectFile	file;
		if (!m_ConfigPath.Empty())
		{
			file = context->LoadFileFromPath(m_ConfigPath);
			if (file != nullptr)
			{
				if (fileSystem != nullptr)
					fileSystem->FileTimestamps(m_ConfigPath, m_ConfigFileTimes, false);
				CBakeLog::Get().PrintToFile(0, "successfully loaded configuration file \"%s\"\n", m_ConfigPath.Str());
			}
			else
				CBakeLog::Get().Print(1, "WARNING: could not load configuration file \"%s\" (config file paths passed with '-cfg=' are virtual)\n", m_ConfigPath.Str());
		}
		if (file == nullptr)
		{
			const CString	path(kDefaultConfigPath);
			file = context->LoadOrCreateFileFromPath(path);
			if (file == nullptr)
			{
				CBakeLog::Get().Print(2, "ERROR: failed creating default configuration file \"%s\"\n", path.Str());
				return false;
			}
			if (fileSystem != nullptr)
				fileSystem->FileTimestamps(path, m_ConfigFileTimes, false);
			CBakeLog::Get().PrintToFile(0, "successfully loaded default configuration file \"%s\" (if file did not exist, it was created in memory)\n", path.Str());
		}
		m_ConfigFile = file;
		return true;
	}

	//----------------------------------------------------------------------------
	// Ovens and extensions

	u32		CCookery::AddOven(COven *oven)
	{
		if (oven == nullptr)
			return kInvalidIndex;
		const u32	index = m_Ovens.PushBack(oven);
		if (index == kInvalidIndex)
			return kInvalidIndex;
		oven->m_Cookery = this;
		oven->CreateDefaultConfigIFN(m_ConfigFile);
		return index;
	}

	bool	CCookery::AddExtension(const CString &extension, u32 ovenIndex, const SOutputPathRemap &remap, bool replace)
	{
		COven	*oven = Oven(ovenIndex);
		if (oven == nullptr || extension.Empty())
			return false;
		const CString	key = Strings::ToLower(extension);
		for (SExtension &entry : m_Extensions)
		{
			if (entry.m_Key == key)
			{
				if (replace)
				{
					entry.m_Oven = oven;
					entry.m_Remap = remap;
				}
				return true;
			}
		}
		SExtension	entry;
		entry.m_Key = key;
		entry.m_Oven = oven;
		entry.m_Remap = remap;
		return m_Extensions.PushBack(entry) != kInvalidIndex;
	}

	const CCookery::SExtension	*CCookery::_FindExtension(CStringView path) const
	{
		CStringView	extension = CFilePath::ExtensionView(path);
		if (extension.Empty())
			return nullptr;
		// Longer extensions are looked up by their first 31 characters.
		char		key[32];
		const u32	length = extension.Length() < 31 ? extension.Length() : 31;
		for (u32 i = 0; i < length; ++i)
			key[i] = Strings::ToLowerChar(extension[i]);
		const CStringView	view(key, length);
		for (const SExtension &entry : m_Extensions)
		{
			if (entry.m_Key.View() == view)
				return &entry;
		}
		return nullptr;
	}

	COven	*CCookery::FindOven(const CString &path) const
	{
		const SExtension	*entry = _FindExtension(path.View());
		return entry != nullptr ? entry->m_Oven : nullptr;
	}

	CString	CCookery::RemapOutputPath(const CString &fileName) const
	{
		const SExtension	*entry = _FindExtension(fileName.View());
		if (entry == nullptr)
			return fileName;
		if (!entry->m_Remap.Empty())
			return entry->m_Remap.m_Function(entry->m_Remap.m_Object, fileName);
		return entry->m_Oven->GetOutputPath(fileName);
	}

	bool	CCookery::BakeAsset(const CString &path, CMessageStream &messages, const SBakeDependencyDelegate &dependencies)
	{
		CString	pure(path);
		CFilePath::Purify(pure);
		COven	*oven = FindOven(pure);
		if (oven == nullptr)
		{
			messages.Error("bake failed for \"%s\": Unknown asset type", path.Str());
			return false;
		}
		return oven->Bake(Targets(), pure, m_ConfigFile, m_Flags, m_Folders, messages, dependencies);
	}

	//----------------------------------------------------------------------------
	// Dependencies

	TArray<CString>	*CCookery::_RefusedPathsOf(const TArray<CString> &list)
	{
		CCriticalSectionScope	lock(m_GatheringsLock);
		for (const SGathering &g : m_Gatherings)
		{
			if (g.m_List == &list)
				return g.m_Refused;
		}
		return nullptr;
	}

	bool	CCookery::_BeginGathering(const TArray<CString> &list, TArray<CString> &refusedPaths)
	{
		SGathering	g;
		g.m_List = &list;
		g.m_Refused = &refusedPaths;
		CCriticalSectionScope	lock(m_GatheringsLock);
		return m_Gatherings.PushBack(g) != kInvalidIndex;
	}

	void	CCookery::_EndGathering(const TArray<CString> &list)
	{
		CCriticalSectionScope	lock(m_GatheringsLock);
		for (u32 i = m_Gatherings.Count(); i-- > 0; )
		{
			if (m_Gatherings[i].m_List == &list)
			{
				m_Gatherings.RemoveUnordered(i);
				return;
			}
		}
	}

	void	CCookery::_ExpandFrom(u32 first, TArray<CString> &dependencies)
	{
		// The list is the work list: every path appended while a path is
		// expanded is expanded in its turn, each once.
		for (u32 i = first; i < dependencies.Count(); ++i)
		{
			const CString	path = dependencies[i];		// a copy: the list grows meanwhile
			COven			*oven = FindOven(path);
			if (oven != nullptr)
				oven->GetAssetDependencies(Targets(), path, m_ConfigFile, dependencies, TMemoryView<const CStringView>());
		}
	}

	bool	CCookery::GetAssetDependencies(const CString &path, TArray<CString> &dependencies, TMemoryView<const CStringView> extra)
	{
		CString	pure(path);
		CFilePath::Purify(pure);
		COven	*oven = FindOven(pure);
		if (oven == nullptr)
			return true;
		// Asked from inside a running gathering of the same list: that one
		// expands what this appends.
		if (_RefusedPathsOf(dependencies) != nullptr)
			return oven->GetAssetDependencies(Targets(), pure, m_ConfigFile, dependencies, extra);
		TArray<CString>	refused;
		const bool		registered = _BeginGathering(dependencies, refused);
		const u32		first = dependencies.Count();
		const bool		ok = oven->GetAssetDependencies(Targets(), pure, m_ConfigFile, dependencies, extra);
		_ExpandFrom(first, dependencies);
		if (registered)
			_EndGathering(dependencies);
		return ok;
	}

	bool	CCookery::AddAssetDependency(const CString &path, TArray<CString> &dependencies, const char *kind)
	{
		CString	pure(path);
		CFilePath::Purify(pure);
		if (pure.Empty())
			return true;
		TArray<CString>	*refused = _RefusedPathsOf(dependencies);
		if (CFilePath::IsAbsolute(pure.View()) || CFilePath::ClimbsAboveRoot(pure.View()))
		{
			if (refused != nullptr)
			{
				if (ListHolds(*refused, pure))
					return true;
				refused->PushBack(pure);
			}
			CBakeLog::Get().Print(1, "[%s] dependency \"%s\" lies outside the pack root: ignored\n", kind != nullptr ? kind : "Cookery", path.Str());
			return true;
		}
		if (ListHolds(dependencies, pure))
			return true;
		const u32	index = dependencies.PushBack(pure);
		if (index == kInvalidIndex)
			return false;
		if (refused == nullptr)
		{
			// Outside any gathering: this path gathers its own at once.
			TArray<CString>	ownRefused;
			const bool		registered = _BeginGathering(dependencies, ownRefused);
			_ExpandFrom(index, dependencies);
			if (registered)
				_EndGathering(dependencies);
		}
		return true;
	}

	bool	CCookery::GatherFileDependencies(const CBaseObjectFile &file, TArray<CString> &dependencies)
	{
		bool	ok = true;
		for (const PBaseObject &object : file.Objects())
		{
			HBO::CClassDefinition	*def = object != nullptr ? object->GetClassDefinition() : nullptr;
			if (def == nullptr)
				continue;
			for (u32 i = 0; i < def->FieldCount(); ++i)
			{
				const HBO::CFieldDefinition	*field = def->Field(i);
				const HBO::SFieldProperties	&props = field->Properties();
				if ((props.m_Flags & HBO::FieldFlag_HasSemantic) == 0 || props.m_Semantic != kSemantic_FilePath || field->IsIgnored(object.Get()))
					continue;
				if (object->FieldHasType(i, HBO::GenericType_String, false))
					ok &= AddAssetDependency(*static_cast<const CString*>(object->FieldData(i)), dependencies);
				else if (object->FieldHasType(i, HBO::GenericType_String, true))
				{
					for (const CString &path : *static_cast<const HBO::TFieldArray<CString>*>(object->FieldData(i)))
						ok &= AddAssetDependency(path, dependencies);
				}
			}
		}
		return ok;
	}
}
