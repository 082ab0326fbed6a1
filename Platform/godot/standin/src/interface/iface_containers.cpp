// Element access of the packed arrays, Array and Dictionary.
#include "interface_functions.hpp"
#include "standin/dictionary.hpp"
#include "standin/error_log.hpp"
#include "standin/packed_array.hpp"

namespace standin::iface
{
	namespace
	{
		// Hands out raw pointers to elements inside packed arrays, Array and Dictionary. The
		// packed functions go through element(), which checks the index, while the Array ones rely
		// on at() returning null; both report a bad index and return null. Dictionary access goes
		// by key and has no index to report. The pointers refer to storage the container owns, so
		// callers must neither free them nor keep them across a change of the container.
		void	report_index(int64_t p_index, int64_t p_size)
		{
			STANDIN_ERROR("Index p_index = " + std::to_string(p_index) + " is out of bounds (size() = " + std::to_string(p_size) + ").");
		}

		// Chosen for a void * self; a const void * self selects the overload below, which reads
		// through ptr() instead of ptrw().
		template <class P>
		typename P::Element	*element(void *p_self, GDExtensionInt p_index)
		{
			P	&packed = *static_cast<P *>(p_self);
			// For an array of size 3, indices 0 to 2 pass while -1 and 3 are reported; an empty
			// array rejects every index.
			if (p_index < 0 || p_index >= packed.size())
			{
				report_index(p_index, packed.size());
				return nullptr;
			}
			return packed.ptrw() + p_index;
		}

		template <class P>
		const typename P::Element	*element(const void *p_self, GDExtensionInt p_index)
		{
			const P	&packed = *static_cast<const P *>(p_self);
			if (p_index < 0 || p_index >= packed.size())
			{
				report_index(p_index, packed.size());
				return nullptr;
			}
			return packed.ptr() + p_index;
		}
	}

// Defines both accessors for element types that the interface knows only as opaque pointers, hence
// the reinterpret_cast. The const accessor has the same non-const return type, so constness is
// cast away and callers must not write through its result.
#define QW_STANDIN_PACKED_INDEX(m_name, m_type, m_return)                                                     \
	m_return	packed_##m_name##_array_operator_index(GDExtensionTypePtr p_self, GDExtensionInt p_index)       \
	{                                                                                                           \
		return reinterpret_cast<m_return>(element<m_type>(p_self, p_index));                                   \
	}                                                                                                           \
	m_return	packed_##m_name##_array_operator_index_const(GDExtensionConstTypePtr p_self, GDExtensionInt p_index) \
	{                                                                                                           \
		return reinterpret_cast<m_return>(const_cast<typename m_type::Element *>(element<m_type>(p_self, p_index))); \
	}

	// The numeric arrays are written out because their pointers have real element types and their
	// const forms return pointers to const, so no casts are needed.
	uint8_t	*packed_byte_array_operator_index(GDExtensionTypePtr p_self, GDExtensionInt p_index) { return element<PackedByteArray>(p_self, p_index); }
	const uint8_t	*packed_byte_array_operator_index_const(GDExtensionConstTypePtr p_self, GDExtensionInt p_index) { return element<PackedByteArray>(p_self, p_index); }
	int32_t	*packed_int32_array_operator_index(GDExtensionTypePtr p_self, GDExtensionInt p_index) { return element<PackedInt32Array>(p_self, p_index); }
	const int32_t	*packed_int32_array_operator_index_const(GDExtensionConstTypePtr p_self, GDExtensionInt p_index) { return element<PackedInt32Array>(p_self, p_index); }
	int64_t	*packed_int64_array_operator_index(GDExtensionTypePtr p_self, GDExtensionInt p_index) { return element<PackedInt64Array>(p_self, p_index); }
	const int64_t	*packed_int64_array_operator_index_const(GDExtensionConstTypePtr p_self, GDExtensionInt p_index) { return element<PackedInt64Array>(p_self, p_index); }
	float	*packed_float32_array_operator_index(GDExtensionTypePtr p_self, GDExtensionInt p_index) { return element<PackedFloat32Array>(p_self, p_index); }
	const float	*packed_float32_array_operator_index_const(GDExtensionConstTypePtr p_self, GDExtensionInt p_index) { return element<PackedFloat32Array>(p_self, p_index); }
	double	*packed_float64_array_operator_index(GDExtensionTypePtr p_self, GDExtensionInt p_index) { return element<PackedFloat64Array>(p_self, p_index); }
	const double	*packed_float64_array_operator_index_const(GDExtensionConstTypePtr p_self, GDExtensionInt p_index) { return element<PackedFloat64Array>(p_self, p_index); }
	QW_STANDIN_PACKED_INDEX(string, PackedStringArray, GDExtensionStringPtr)
	QW_STANDIN_PACKED_INDEX(vector2, PackedVector2Array, GDExtensionTypePtr)
	QW_STANDIN_PACKED_INDEX(vector3, PackedVector3Array, GDExtensionTypePtr)
	QW_STANDIN_PACKED_INDEX(vector4, PackedVector4Array, GDExtensionTypePtr)
	QW_STANDIN_PACKED_INDEX(color, PackedColorArray, GDExtensionTypePtr)
#undef QW_STANDIN_PACKED_INDEX

	GDExtensionVariantPtr	array_operator_index(GDExtensionTypePtr p_self, GDExtensionInt p_index)
	{
		Array	&array = *static_cast<Array *>(p_self);
		Variant	*item = array.at(p_index);
		// at() decides what is out of range; here its null is only reported and passed on to the
		// caller.
		if (!item)
			report_index(p_index, array.size());
		return item;
	}

	GDExtensionVariantPtr	array_operator_index_const(GDExtensionConstTypePtr p_self, GDExtensionInt p_index)
	{
		const Array		&array = *static_cast<const Array *>(p_self);
		const Variant	*item = array.at(p_index);
		if (!item)
			report_index(p_index, array.size());
		// The interface's return type has no const form, so the cast is needed; the item is still
		// meant for reading only.
		return const_cast<Variant *>(item);
	}

	void	array_set_typed(GDExtensionTypePtr p_self, GDExtensionVariantType p_type, GDExtensionConstStringNamePtr p_class_name,
				GDExtensionConstVariantPtr p_script)
	{
		// A null pointer and a Variant holding NIL both count as no script. With any other value
		// the error is logged, yet the array is still typed by p_type and p_class_name.
		if (p_script && static_cast<const Variant *>(p_script)->get_type() != Variant::NIL)
			STANDIN_ERROR("array_set_typed: scripts are not supported; the script is ignored.");
		static_cast<Array *>(p_self)->set_typed(static_cast<Variant::Type>(p_type),
				p_class_name ? *static_cast<const StringName *>(p_class_name) : StringName());
	}

	GDExtensionVariantPtr	dictionary_operator_index(GDExtensionTypePtr p_self, GDExtensionConstVariantPtr p_key)
	{
		// The key is dereferenced without a test, so p_key must point to a Variant. Access goes
		// through operator[] on the mutable dictionary, while the const form below uses find().
		return &(*static_cast<Dictionary *>(p_self))[*static_cast<const Variant *>(p_key)];
	}

	GDExtensionVariantPtr	dictionary_operator_index_const(GDExtensionConstTypePtr p_self, GDExtensionConstVariantPtr p_key)
	{
		// One NIL shared by all lookups of missing keys, so the caller gets a readable Variant
		// instead of null. It must not be written to, despite the non-const pointer. A missing key
		// and a key that stores NIL read alike.
		static const Variant	kMissing;	// what a missing key reads as
		const Variant			*value = static_cast<const Dictionary *>(p_self)->find(*static_cast<const Variant *>(p_key));
		return const_cast<Variant *>(value ? value : &kMissing);
	}
}
