// The built-in look-ups that need no row: names, destructors and the
// Variant conversions.
#include "godot/core/builtin_ptrcall.hpp"

#include <array>

namespace godot::internal
{
	// Builds short-lived StringNames and looks up per-type engine functions, each kept after its
	// first look-up. The three look-up functions share the PerType template but have a static
	// cache each, indexed by Variant type. TempName depends on them too: its destructor asks
	// builtin_destructor how to release the name it built.
	TempName::TempName(const char *p_name)
	{
		// The false tells the engine the text is not static, so it keeps its own copy and p_name
		// need not outlive the call.
		gdextension.string_name_new_with_latin1_chars(m_Bytes, p_name, false);
	}

	TempName::~TempName()
	{
		if (const GDExtensionPtrDestructor destructor = builtin_destructor(GDEXTENSION_VARIANT_TYPE_STRING_NAME))
			destructor(m_Bytes);
	}

	namespace
	{
		// The separate known flags let a null answer be remembered too: a type without a
		// destructor is asked about once, not on every call.
		template <class F>
		struct PerType
		{
			std::array<std::atomic<F>, GDEXTENSION_VARIANT_TYPE_VARIANT_MAX>	functions{};
			std::array<std::atomic<bool>, GDEXTENSION_VARIANT_TYPE_VARIANT_MAX>	known{};

			template <class Lookup>
			F	get(GDExtensionVariantType p_type, Lookup p_lookup)
			{
				if (p_type <= GDEXTENSION_VARIANT_TYPE_NIL || p_type >= GDEXTENSION_VARIANT_TYPE_VARIANT_MAX)
					return nullptr;
				// Two threads may both find the flag unset and look up; they store the same
				// answer, so no lock is needed. The function is stored before the release store of
				// the flag, so a thread that sees true through the acquire load also sees the
				// function.
				if (!known[p_type].load(std::memory_order_acquire))
				{
					functions[p_type].store(p_lookup(p_type), std::memory_order_relaxed);
					known[p_type].store(true, std::memory_order_release);
				}
				return functions[p_type].load(std::memory_order_relaxed);
			}
		};
	}

	GDExtensionPtrDestructor	builtin_destructor(GDExtensionVariantType p_type)
	{
		static PerType<GDExtensionPtrDestructor>	cache;
		return cache.get(p_type, [](GDExtensionVariantType t) { return gdextension.variant_get_ptr_destructor(t); });
	}

	GDExtensionVariantFromTypeConstructorFunc	variant_from_type(GDExtensionVariantType p_type)
	{
		static PerType<GDExtensionVariantFromTypeConstructorFunc>	cache;
		return cache.get(p_type, [](GDExtensionVariantType t) { return gdextension.get_variant_from_type_constructor(t); });
	}

	GDExtensionTypeFromVariantConstructorFunc	variant_to_type(GDExtensionVariantType p_type)
	{
		static PerType<GDExtensionTypeFromVariantConstructorFunc>	cache;
		return cache.get(p_type, [](GDExtensionVariantType t) { return gdextension.get_variant_to_type_constructor(t); });
	}
}
