// Registration of the resource classes and ResourceLoader.
#include "../classdb/registration.hpp"
#include "standin/native_bind.hpp"
#include "standin/resources.hpp"

namespace standin
{
	namespace api = godot::api;

	// Registers Resource, the loader classes, shaders and materials with ClassDB, together with
	// the methods, virtuals, constants, properties and signal listed for them. Each class is
	// registered first and its record in c then receives the entries, so the blocks must stay
	// whole. Along the way it also creates the ResourceLoader singleton.
	void	register_resource_classes()
	{
		ClassInfo	*c = ClassDB::register_native_class<Resource>();
		// The default mode 1 is DEEP_DUPLICATE_INTERNAL: a call without arguments copies built-in
		// sub-resources and shares those that have their own file.
		bind_method<api::Resource::duplicate_deep, &Resource::duplicate_deep>(c, { "deep_subresources_mode" }, { int64_t(1) });
		bind_method<api::Resource::set_path, &Resource::set_path>(c, { "path" });
		bind_method<api::Resource::get_path, &Resource::get_path>(c);
		bind_method<api::Resource::get_name, &Resource::get_name>(c);
		bind_method<api::Resource::get_rid, &Resource::get_rid>(c);
		bind_method<api::Resource::emit_changed, &Resource::emit_changed>(c);
		bind_method<api::Resource::set_local_to_scene, &Resource::set_local_to_scene>(c, { "enable" });
		bind_method<api::Resource::is_local_to_scene, &Resource::is_local_to_scene>(c);
		add_virtual<api::Resource::_setup_local_to_scene>(c);
		// The setter and getter are given by name and must match the methods bound above.
		add_property(c, make_property(Variant::BOOL, "resource_local_to_scene", ""), "set_local_to_scene", "is_local_to_scene");
		// Resource::emit_changed emits by this same string, so the two must be changed together.
		add_signal(c, "changed");
		add_constant(c, "DeepDuplicateMode", "DEEP_DUPLICATE_NONE", Resource::DEEP_DUPLICATE_NONE);
		add_constant(c, "DeepDuplicateMode", "DEEP_DUPLICATE_INTERNAL", Resource::DEEP_DUPLICATE_INTERNAL);
		add_constant(c, "DeepDuplicateMode", "DEEP_DUPLICATE_ALL", Resource::DEEP_DUPLICATE_ALL);

		c = ClassDB::register_native_class<ResourceFormatLoader>();
		// These five are declared as virtuals for a derived loader to override; no native method
		// is bound for them.
		add_virtual<api::ResourceFormatLoader::_get_recognized_extensions>(c);
		add_virtual<api::ResourceFormatLoader::_handles_type>(c);
		add_virtual<api::ResourceFormatLoader::_get_resource_type>(c);
		add_virtual<api::ResourceFormatLoader::_get_dependencies>(c);
		add_virtual<api::ResourceFormatLoader::_load>(c);

		c = ClassDB::register_native_class<ResourceLoader>(false);
		// Without further arguments the type hint is empty and the cache mode is 1,
		// CACHE_MODE_REUSE.
		bind_method<api::ResourceLoader::load, &ResourceLoader::load>(c, { "path", "type_hint", "cache_mode" }, { String(), int64_t(1) });
		bind_method<api::ResourceLoader::add_resource_format_loader, &ResourceLoader::add_resource_format_loader>(c, { "format_loader", "at_front" }, { false });
		bind_method<api::ResourceLoader::remove_resource_format_loader, &ResourceLoader::remove_resource_format_loader>(c, { "format_loader" });
		bind_method<api::ResourceLoader::get_dependencies, &ResourceLoader::get_dependencies>(c, { "path" });
		// The instance is created only after its class and methods are registered.
		ClassDB::register_singleton("ResourceLoader", create<ResourceLoader>());

		c = ClassDB::register_native_class<Shader>();
		bind_method<api::Shader::get_code, &Shader::get_code>(c);
		bind_method<api::Shader::set_code, &Shader::set_code>(c, { "code" });
		PropertyRecord	code = make_property(Variant::STRING, "code", "");
		// Assigned, not added, so whatever usage make_property set is replaced by the value 6.
		code.usage = 2 | 4;	// storage, editor
		add_property(c, code, "set_code", "get_code");

		c = ClassDB::register_native_class<Material>(false);
		bind_method<api::Material::set_render_priority, &Material::set_render_priority>(c, { "priority" });

		c = ClassDB::register_native_class<ShaderMaterial>();
		bind_method<api::ShaderMaterial::set_shader, &ShaderMaterial::set_shader>(c, { "shader" });
		// Only setters are bound for ShaderMaterial; values are read back in C++ through shader,
		// parameter and parameter_log.
		bind_method<api::ShaderMaterial::set_shader_parameter, &ShaderMaterial::set_shader_parameter>(c, { "param", "value" });
	}
}
