// Shader, Material and ShaderMaterial.
#include "standin/error_log.hpp"
#include "standin/rendering.hpp"
#include "standin/resources.hpp"

namespace standin
{
	// Holds the state of shaders and shader materials and lets callers read back what was set.
	// Each object keeps its data under its own mutex and getters return copies, so no caller holds
	// a reference into guarded data. Parameters are kept twice, as a log of calls and as current
	// values. The Recorder functions read both from a plain Object pointer.
	String	Shader::get_code() const
	{
		std::lock_guard<std::mutex>	guard(m_CodeLock);
		return m_Code;
	}

	void	Shader::set_code(const String &p_code)
	{
		// Read before m_CodeLock is taken, because get_path locks the resource's own mutex and the
		// two are not to be nested here.
		const String	path = get_path();
		std::lock_guard<std::mutex>	guard(m_CodeLock);
		m_Code = p_code;
		// Keeps the path as it was at this call; a later set_path does not change it.
		m_PathAtSetCode = path;
	}

	String	Shader::path_at_last_set_code() const
	{
		std::lock_guard<std::mutex>	guard(m_CodeLock);
		return m_PathAtSetCode;
	}

	Material::Material() : m_Rid(RenderingServer::get()->material_create(this))
	{
	}

	Material::~Material()
	{
		RenderingServer::get()->material_free(m_Rid);
	}

	void	Material::set_render_priority(int64_t p_priority)
	{
		// Each call is a material update in the engine, whatever the value.
		Threads::count_call("Material::set_render_priority");
		// Both ends are allowed: 127 is stored, while 128 is reported and leaves the old priority
		// in place.
		if (p_priority < -128 || p_priority > 127)
		{
			STANDIN_ERROR("Condition \"p_priority < RENDER_PRIORITY_MIN || p_priority > RENDER_PRIORITY_MAX\" is true.");
			return;
		}
		m_RenderPriority = p_priority;
	}

	void	ShaderMaterial::set_shader(const Ref<Shader> &p_shader)
	{
		std::lock_guard<std::mutex>	guard(m_ParameterLock);
		m_Shader = p_shader;
	}

	Ref<Shader>	ShaderMaterial::shader() const
	{
		std::lock_guard<std::mutex>	guard(m_ParameterLock);
		return m_Shader;
	}

	void	ShaderMaterial::set_shader_parameter(const StringName &p_name, const Variant &p_value)
	{
		std::lock_guard<std::mutex>	guard(m_ParameterLock);
		// The log grows on each call, while the table keeps one value per name. Setting a name to
		// 1 and then 2 leaves two log entries and one parameter holding 2.
		m_Log.emplace_back(p_name, p_value);
		for (auto &parameter : m_Parameters)
			if (parameter.first == p_name)
			{
				parameter.second = p_value;
				return;
			}
		m_Parameters.emplace_back(p_name, p_value);
	}

	Variant	ShaderMaterial::parameter(const StringName &p_name) const
	{
		std::lock_guard<std::mutex>	guard(m_ParameterLock);
		for (const auto &parameter : m_Parameters)
			if (parameter.first == p_name)
				return parameter.second;
		return Variant();
	}

	std::vector<std::pair<StringName, Variant>>	ShaderMaterial::parameter_log() const
	{
		std::lock_guard<std::mutex>	guard(m_ParameterLock);
		return m_Log;
	}

	namespace
	{
		const ShaderMaterial	*as_shader_material(const Object *p_material)
		{
			// The class check has to come before the static_cast; null and other classes both give
			// nullptr, which the callers turn into an empty result.
			return p_material && p_material->is_class("ShaderMaterial") ? static_cast<const ShaderMaterial *>(p_material) : nullptr;
		}
	}

	Variant	Recorder::shader_parameter(const Object *p_material, const char *p_name)
	{
		const ShaderMaterial	*material = as_shader_material(p_material);
		return material ? material->parameter(StringName(p_name)) : Variant();
	}

	std::vector<std::pair<StringName, Variant>>	Recorder::shader_parameter_log(const Object *p_material)
	{
		const ShaderMaterial	*material = as_shader_material(p_material);
		return material ? material->parameter_log() : std::vector<std::pair<StringName, Variant>>();
	}

	Variant	Recorder::property(const Object *p_object, const char *p_name)
	{
		return p_object ? p_object->get_recorded(StringName(p_name)) : Variant();
	}
}
