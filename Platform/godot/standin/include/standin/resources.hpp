// Resources and their loading: Resource (path, name, "changed", deep
// duplication, reload in place, the duplicate a packed scene's instance is
// given of one local to scene), the format loaders extensions add,
// ResourceLoader with its cache, and the shader and material resources.
//
// ResourceSaver writes a file that a later load reads back as new objects.
//
// ResourceLoader asks, in order: the loaders added at the front (the last
// added first), its own loaders (resources a test provides at a path, as
// the engine's importers would have made them, the files ResourceSaver
// wrote, and ".gdshader" files read as Shader code), then the loaders
// appended at the back. What a load gives is unmarked (not edited). A resource with
// a path is cached under it until it ends; cache mode 1 (reuse) answers a
// cached resource without loading. An imported file (one with a
// "<path>.import" beside it, as the editor writes after an import) loads,
// is typed and has its dependencies from the file its [remap] "path" names,
// as in the engine; the resource keeps the imported file's path.
#pragma once

#include <mutex>
#include <vector>

#include "standin/dictionary.hpp"
#include "standin/object.hpp"
#include "standin/packed_array.hpp"

namespace standin
{
	struct ClassPropertyRecord;

	class Resource : public RefCounted
	{
		STANDIN_CLASS(Resource, RefCounted)

	public:
		enum DeepDuplicateMode
		{
			DEEP_DUPLICATE_NONE = 0,
			DEEP_DUPLICATE_INTERNAL = 1,
			DEEP_DUPLICATE_ALL = 2,
		};

		~Resource() override;

		// A new object of the same class with every stored property copied;
		// sub-resources are duplicated too, those without a path of their own
		// (mode 1) or all (mode 2).
		Ref<Resource>	duplicate_deep(int64_t p_mode) const;
		// Resource.duplicate() (not deep), as Node.duplicate() makes it of a
		// property whose usage is ALWAYS_DUPLICATE: a new object of the same
		// class with every stored property copied as it is, so that arrays
		// and dictionaries are the ones this resource holds, and so are its
		// sub-resources, but one under an ALWAYS_DUPLICATE property, which is
		// duplicated the same way.
		Ref<Resource>	duplicate() const;
		// What such a copy (this one's, or Node.duplicate()'s of a node) is
		// given for a stored property holding `p_value`: the value as it is,
		// but a resource under an ALWAYS_DUPLICATE property, given as its
		// duplicate().
		static Variant	duplicated_value(const ClassPropertyRecord *p_property, const Variant &p_value);
		// Every stored property of a resource of the same class set on this
		// one, its path excepted, with no "changed" of its own (what the
		// setters emit goes out); ERR_INVALID_PARAMETER (31) for a resource
		// of another class, and with the engine's error for a null one.
		int64_t			copy_from(const Ref<Resource> &p_resource);
		// What the editor does to a cached resource once its file was
		// imported again: the path loaded afresh (cache ignored, this class
		// as the type hint) and copied into this same object, which its
		// holders keep. Nothing for a path that is no resource file (empty,
		// not "res://", or a sub-resource's "::") or a load that fails.
		void			reload_from_file();
		// Refused, with the engine's error, when another live resource is
		// cached under the path.
		void			set_path(const String &p_path);
		// The same, taking the path over from a cached one (cache mode replace).
		void			take_over_path(const String &p_path);
		String			get_path() const;
		String			get_name() const;
		void			set_name(const String &p_name);
		RID				get_rid() const { return rid(); }
		// Emits "changed".
		void			emit_changed();
		// resource_local_to_scene, false at first: a packed scene gives each
		// of its instances a duplicate of such a resource.
		void			set_local_to_scene(bool p_enable);
		bool			is_local_to_scene() const;
		// The resource the value holds if it is one local to scene, else null.
		static Resource	*local_resource_of(const Variant &p_value);

		// What a packed scene's instantiation keeps of the resources local to
		// scene it handed out: each original beside what its nodes were given.
		using LocalMap = std::vector<std::pair<const Resource *, Ref<Resource>>>;
		// That duplicate: a new object of the same class with every stored
		// property copied, a sub-resource that is local to scene too
		// duplicated the same way. One per resource and instantiation:
		// `r_map` holds those made so far.
		Ref<Resource>	duplicate_for_local_scene(LocalMap &r_map) const;
		// The editor opening a scene uses the scene's own resource as it is:
		// it, and its sub-resources local to scene, are only noted in `r_map`,
		// to be set up once.
		void			configure_for_local_scene(LocalMap &r_map);
		// A node of an instanced sub-scene given this resource (saved by the
		// scene instancing it) while it holds `p_current`, what its sub-scene
		// gave it: the engine keeps `p_current`, a resource local to scene of
		// the same class, as the object and copies into it every stored
		// property of this one (a sub-resource local to scene remapped the
		// same way into the one `p_current` holds); without such a
		// `p_current` it duplicates this one. One per original: `r_map` holds
		// them.
		Ref<Resource>	remap_for_local_scene(const Ref<Resource> &p_current, LocalMap &r_map) const;
		// The extension's _setup_local_to_scene, which a packed scene calls on
		// each duplicate once the instance is complete.
		void			setup_local_to_scene();

		// The server resource behind it (a texture, mesh or material), if any.
		virtual RID		rid() const { return RID(); }

		// The values of its stored properties, in order (what a save writes).
		std::vector<Variant>	stored_values() const;

	private:
		void			change_path(const String &p_path, bool p_take_over);
		// A new resource of the same class with this one's name: where every
		// duplicate starts.
		Ref<Resource>	blank_copy() const;
		// The stored properties with a setter, the root class's first, each
		// class's in order.
		std::vector<const ClassPropertyRecord *>	stored_properties() const;

		mutable std::mutex	m_Lock;
		String				m_Path;
		String				m_Name;
		bool				m_LocalToScene = false;
	};

	// Saves as the engine does: the resource takes the path over
	// (ResourceLoader gives it there while it lives), and the file is
	// written with what it embeds (src/resources/resource_files.hpp), in
	// memory: a later load of the path, once the resource is no longer
	// cached (or one ignoring the cache), makes new objects of it. Every
	// built-in resource it embeds (one its stored properties hold, or for a
	// PackedScene one the scene gives its nodes, in arrays too, and those
	// these embed in turn) is saved into the file: one without a path is
	// given one inside it, "<path>::<class>_<n>", as the engine's loader
	// names built-in resources. A resource of a file of its own is
	// referenced by path. What the file holds is left unmarked (not edited);
	// Recorder::take_saved_files lists the saves.
	class ResourceSaver
	{
	public:
		// OK (0); ERR_INVALID_PARAMETER (31), with the engine's error, for a
		// null resource or an empty path.
		static int64_t	save(const Ref<Resource> &p_resource, const String &p_path);
	};

	// The base of the format loaders extensions give ResourceLoader. The
	// engine-side operations ask the extension's virtual methods, with the
	// engine's defaults when it has none.
	class ResourceFormatLoader : public RefCounted
	{
		STANDIN_CLASS(ResourceFormatLoader, RefCounted)

	public:
		PackedStringArray	recognized_extensions();
		bool				handles_type(const StringName &p_type);
		String				resource_type(const String &p_path);
		PackedStringArray	dependencies(const String &p_path, bool p_add_types);
		Variant				load(const String &p_path, const String &p_original_path, bool p_use_sub_threads, int64_t p_cache_mode);
		// The path's extension (any case) is one it recognises, for the type
		// when one is given and it handles it.
		bool				recognizes(const String &p_path, const String &p_type_hint);
	};

	class ResourceLoader : public Object
	{
		STANDIN_CLASS(ResourceLoader, Object)

	public:
		enum CacheMode
		{
			CACHE_MODE_IGNORE = 0,
			CACHE_MODE_REUSE = 1,
			CACHE_MODE_REPLACE = 2,
			CACHE_MODE_IGNORE_DEEP = 3,
			CACHE_MODE_REPLACE_DEEP = 4,
		};

		static ResourceLoader	*get();

		Ref<Resource>		load(const String &p_path, const String &p_type_hint, int64_t p_cache_mode);
		void				add_resource_format_loader(const Ref<ResourceFormatLoader> &p_loader, bool p_at_front);
		void				remove_resource_format_loader(const Ref<ResourceFormatLoader> &p_loader);
		PackedStringArray	get_dependencies(const String &p_path);
		// The type a path loads as ("" when no loader knows it): an imported
		// file's from its ".import" file.
		String				get_resource_type(const String &p_path);
		// The file an imported path loads from (the path itself for any other),
		// with the type its ".import" file names (empty for none).
		static String		remapped(const String &p_path, String *r_type = nullptr);
		// The same from the bytes of the path's ".import" file, read already.
		static String		remapped(const String &p_path, const std::string &p_import, String *r_type);
		// load without the cache and the ".import" file: the path from the
		// file it was remapped to.
		Ref<Resource>		load_remapped(const String &p_source, const String &p_path, const String &p_type_hint, int64_t p_cache_mode);

		// A resource the engine's importers would have made, loaded from the
		// path as is (the same object each time).
		void				provide(const String &p_path, const Ref<Resource> &p_resource);
		void				withdraw(const String &p_path);
		// The live resource cached under the path, if any.
		Ref<Resource>		cached(const String &p_path);
		// The paths of every live resource cached, in no order.
		std::vector<String>	cached_paths();
		std::vector<Ref<ResourceFormatLoader>>	format_loaders() const;

	private:
		Ref<Resource>		load_builtin(const String &p_path, const String &p_type_hint, int64_t p_cache_mode, bool &r_recognized);
		// What the loader's own loaders make of a path: the resource provided
		// there (r_provided), else the main resource of a file ResourceSaver
		// wrote, else a Shader for a ".gdshader" file; its type, empty for
		// none.
		String				builtin_type(const String &p_path, Ref<Resource> &r_provided) const;

		mutable std::mutex						m_Lock;
		// Null marks where the loader's own loaders are asked.
		std::vector<Ref<ResourceFormatLoader>>	m_Loaders{ Ref<ResourceFormatLoader>() };
		std::vector<std::pair<String, Ref<Resource>>>	m_Provided;
	};

	class Shader : public Resource
	{
		STANDIN_CLASS(Shader, Resource)

	public:
		String	get_code() const;
		void	set_code(const String &p_code);
		// The resource path the shader had when its code was last set.
		String	path_at_last_set_code() const;

	private:
		mutable std::mutex	m_CodeLock;
		String				m_Code;
		String				m_PathAtSetCode;
	};

	class Material : public Resource
	{
		STANDIN_CLASS(Material, Resource)

	public:
		Material();
		~Material() override;
		// Refused, with the engine's error, outside -128..127.
		void	set_render_priority(int64_t p_priority);
		int64_t	render_priority() const { return m_RenderPriority; }
		RID		rid() const override { return m_Rid; }

	private:
		RID		m_Rid;
		int64_t	m_RenderPriority = 0;
	};

	class ShaderMaterial : public Material
	{
		STANDIN_CLASS(ShaderMaterial, Material)

	public:
		void	set_shader(const Ref<Shader> &p_shader);
		void	set_shader_parameter(const StringName &p_name, const Variant &p_value);
		Ref<Shader>	shader() const;
		Variant	parameter(const StringName &p_name) const;
		std::vector<std::pair<StringName, Variant>>	parameter_log() const;

	private:
		mutable std::mutex							m_ParameterLock;
		Ref<Shader>									m_Shader;
		std::vector<std::pair<StringName, Variant>>	m_Parameters;
		std::vector<std::pair<StringName, Variant>>	m_Log;
	};
}
