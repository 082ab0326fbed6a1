// The effects an edited mesh file reaches: the pack's unimported mesh
// sources read for changes, and the effects that name a changed one found.
#if !QW_EXPORT_TEMPLATE
#include "internal/editor/qw_mesh_reimports.h"

#include "core/qw_effect_host.h"
#include "core/qw_runtime_string.h"
#include "integration/qw_plugin.h"
#include "internal/editor/qw_baker.h"
#include "internal/editor/qw_effect_importer.h"
#include "internal/editor/qw_mesh_codec.h"
#include "internal/qw_project_settings.h"

#include "RivudIrede_EditorBake.h"

#include <godot/classes/dir_access.hpp>
#include <godot/classes/file_access.hpp>
#include <godot/classes/resource_loader.hpp>

namespace Flarewisp
{
	namespace
	{
		bool	_Has(const godot::PackedStringArray &list, const godot::String &value)
		{
			for (int64_t i = 0; i < list.size(); ++i)
				if (list[i] == value)
					return true;
			return false;
		}

		void	_AddOnce(godot::PackedStringArray &list, const godot::String &value)
		{
			if (!_Has(list, value))
				list.push_back(value);
		}

		// The pack's root in Godot's form ("res://fx"); empty before the
		// project is loaded.
		godot::String	_PackRoot()
		{
			const QWProjectSettings	*settings = QWEffectHost::ProjectSettings();
			return settings != nullptr && settings->is_loaded() ? ToGodotString(settings->m_PackRoot) : godot::String();
		}

		// The path below the pack's root, or empty for a file outside it.
		godot::String	_InPack(const godot::String &root, const godot::String &path)
		{
			const godot::String	prefix = root.ends_with("/") ? root : root + "/";
			return !root.is_empty() && path.begins_with(prefix) ? path.substr(prefix.length()) : godot::String();
		}

		// The files below the pack's root that `keep` takes, folders named
		// ".*" (".godot") or holding a ".gdignore" passed over, as Godot does.
		template<typename F>
		godot::PackedStringArray	_PackFiles(F keep)
		{
			godot::PackedStringArray	out;
			const godot::String			root = _PackRoot();
			if (root.is_empty())
				return out;
			// A work list of folders, not a recursion: a deep tree costs no stack.
			godot::PackedStringArray	pending;
			pending.push_back(root);
			while (!pending.is_empty())
			{
				const godot::String	folder = pending[pending.size() - 1];
				pending.resize(pending.size() - 1);
				const godot::PackedStringArray	files = godot::DirAccess::get_files_at(folder);
				for (int64_t i = 0; i < files.size(); ++i)
					if (!files[i].begins_with(".") && keep(folder.path_join(files[i])))
						out.push_back(folder.path_join(files[i]));
				const godot::PackedStringArray	folders = godot::DirAccess::get_directories_at(folder);
				for (int64_t i = 0; i < folders.size(); ++i)
				{
					const godot::String	sub = folder.path_join(folders[i]);
					if (!folders[i].begins_with(".") && !godot::FileAccess::file_exists(sub.path_join(".gdignore")))
						pending.push_back(sub);
				}
			}
			return out;
		}

		bool	_ImportedByGodot(const godot::String &path)
		{
			return godot::FileAccess::file_exists(path + ".import");
		}

		// A dependency as ResourceLoader lists it: its path is the last of
		// its "::"-separated parts (after a uid and a type, when given).
		godot::String	_DependencyPath(const godot::String &dependency)
		{
			int64_t	at = 0;
			for (int64_t found = dependency.find("::"); found >= 0; found = dependency.find("::", found + 2))
				at = found + 2;
			return dependency.substr(at);
		}

		// Whether a file an effect names (a dependency of its bake) reads the
		// changed mesh source: the file itself (a mesh renderer's, which Godot
		// draws), or a bake of it (a shape's), by the name the bake stores,
		// whichever the bake it was made with gave (the baker tells).
		bool	_Reads(const godot::String &root, const godot::String &named, const godot::String &source)
		{
			if (named == source)
				return true;
			QWBaker				*baker = QWPlugin::get_baker();
			const godot::String	namedInPack = _InPack(root, named);
			const godot::String	sourceInPack = _InPack(root, source);
			return baker != nullptr && !namedInPack.is_empty() && !sourceInPack.is_empty() &&
				   baker->is_baked_mesh_of(ToRuntimeString(namedInPack), ToRuntimeString(sourceInPack));
		}
	}

	bool	QWMeshReimports::IsMeshSource(const godot::String &path)
	{
		const godot::String	extension = path.get_extension().to_lower();
		if (extension == godot::String(EditorBake::kMeshSourceExtension))
			return true;
		for (const CStringView &codec : QWMeshCodec::Extensions())
			if (extension == ToGodotString(codec).to_lower())
				return true;
		return false;
	}

	godot::LocalVector<QWMeshReimports::SRead>	QWMeshReimports::_ReadUnimported()
	{
		godot::LocalVector<SRead>	read;
		const godot::PackedStringArray	sources = _PackFiles([](const godot::String &path) { return IsMeshSource(path) && !_ImportedByGodot(path); });
		for (int64_t i = 0; i < sources.size(); ++i)
		{
			const godot::Ref<godot::FileAccess>	file = godot::FileAccess::open(sources[i], godot::FileAccess::READ);
			if (file.is_null() || !file->is_open())
				continue;		// unread: once it reads, it is new
			const godot::PackedByteArray	bytes = file->get_buffer(int64_t(file->get_length()));
			read.push_back({ sources[i], CBaseObjectFile::SSourceStamp::Of(bytes.ptr(), u32(bytes.size())) });
		}
		return read;
	}

	void	QWMeshReimports::Start()
	{
		m_Read = _ReadUnimported();
		m_ReadIn = _PackRoot();
		m_Changed.clear();
		m_ReadAnew.clear();
	}

	bool	QWMeshReimports::Reimported(const godot::PackedStringArray &files)
	{
		for (int64_t i = 0; i < files.size(); ++i)
			if (IsMeshSource(files[i]))
				_AddOnce(m_Changed, files[i]);
		// Imported now, these read the meshes as they are: no need to import
		// them again for changes that came before. Once nothing waits, an
		// import is nothing to note (a later change needs it again).
		if (!m_Changed.is_empty())
		{
			for (int64_t i = 0; i < files.size(); ++i)
				if (files[i].get_extension().to_lower() == godot::String(QWEffectImporter::kSourceExtension))
					_AddOnce(m_ReadAnew, files[i]);
		}
		return !m_Changed.is_empty();
	}

	bool	QWMeshReimports::Rescan()
	{
		godot::LocalVector<SRead>	now = _ReadUnimported();
		// Read in another pack (or before the project told where it is), the
		// last reading says nothing of these: they are the new base.
		const godot::String			root = _PackRoot();
		for (const SRead &file : now)
		{
			bool	same = root != m_ReadIn;
			for (const SRead &before : m_Read)
				same |= before.m_Path == file.m_Path && before.m_Bytes == file.m_Bytes;
			if (!same)
				_AddOnce(m_Changed, file.m_Path);
		}
		m_Read = static_cast<godot::LocalVector<SRead>&&>(now);
		m_ReadIn = root;
		return !m_Changed.is_empty();
	}

	godot::PackedStringArray	QWMeshReimports::TakeEffectsToReimport()
	{
		godot::PackedStringArray	effects;
		const godot::String			root = _PackRoot();
		const godot::PackedStringArray	changed = m_Changed;
		const godot::PackedStringArray	readAnew = m_ReadAnew;
		m_Changed.clear();
		m_ReadAnew.clear();
		if (changed.is_empty())
			return effects;
		// Only imported effects have a bake to be stale; what each reads, its
		// loader says.
		const godot::String				extension(QWEffectImporter::kSourceExtension);
		const godot::PackedStringArray	sources = _PackFiles([&](const godot::String &path)
		{
			return path.get_extension().to_lower() == extension && _ImportedByGodot(path) && !_Has(readAnew, path);
		});
		godot::ResourceLoader			*loader = godot::ResourceLoader::get_singleton();
		for (int64_t i = 0; i < sources.size() && loader != nullptr; ++i)
		{
			const godot::PackedStringArray	dependencies = loader->get_dependencies(sources[i]);
			bool	reads = false;
			for (int64_t d = 0; d < dependencies.size() && !reads; ++d)
			{
				const godot::String	named = _DependencyPath(dependencies[d]);
				for (int64_t c = 0; c < changed.size() && !reads; ++c)
					reads = _Reads(root, named, changed[c]);
			}
			if (reads)
				effects.push_back(sources[i]);
		}
		return effects;
	}
}
#endif
