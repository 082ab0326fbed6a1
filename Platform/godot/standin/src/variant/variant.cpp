// Variant: storage, copies, conversions, text, hashing and equality.
#include "standin/variant.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "standin/class_db.hpp"
#include "variant_dispatch.hpp"

namespace standin
{
	using namespace variant_detail;

	namespace
	{
		// A Variant holds a RefCounted as a Ref does: a new object's first
		// reference is taken over, so the Variant alone keeps it alive.
		void	hold_object(ObjectSlot &p_slot)
		{
			// When init_ref() refuses the reference, the slot is emptied, and the Variant ends up
			// as an OBJECT holding null. Objects that are not reference counted are stored without
			// a claim on their lifetime.
			if (p_slot.object && p_slot.object->is_ref_counted() && !static_cast<RefCounted *>(p_slot.object)->init_ref())
				p_slot = ObjectSlot{};
		}

		void	drop_object(const ObjectSlot &p_slot)
		{
			// unreference() reports whether that was the last reference, and then the object is
			// destroyed here. Other objects are left alone, since the Variant never owned them.
			if (p_slot.object && p_slot.object->is_ref_counted() && static_cast<RefCounted *>(p_slot.object)->unreference())
				destroy(p_slot.object);
		}

		uint32_t	mix(uint32_t p_hash, uint32_t p_value)
		{
			// The XOR comes before the multiplication, so the same values mixed in another order
			// give another hash. Unsigned arithmetic wraps at 32 bits.
			return (p_hash ^ p_value) * 0x01000193u;
		}

		uint32_t	bytes_hash(const void *p_bytes, size_t p_size)
		{
			// With a size of zero the loop reads nothing and this start value is the result, so
			// empty data may come with a null pointer.
			uint32_t		h = 0x811C9DC5u;
			const auto		*b = static_cast<const unsigned char *>(p_bytes);
			for (size_t i = 0; i < p_size; ++i)
				h = mix(h, b[i]);
			return h;
		}

		String	real_text(double p_value)
		{
			String	text = String::num(p_value);
			// Keeps floats distinguishable from integers in text: "3" becomes "3.0", while "2.5"
			// and "1e+20" stay as they are. Infinity and NaN get no suffix.
			if (std::isfinite(p_value) && !text.contains(".") && !text.contains("e"))
				text += String(".0");
			return text;
		}

		// "(a, b, ...)" of a value made of floats or 32-bit integers.
		template <class Component, class T>
		String	components_text(const T &p_value)
		{
			// The count comes from the type's size, so T must consist of nothing but Component
			// values without padding. A Vector2 of two floats gives two entries, such as "(1.0,
			// 2.5)".
			Component	c[sizeof(T) / sizeof(Component)];
			std::memcpy(c, &p_value, sizeof(c));
			String		out("(");
			for (size_t i = 0; i < sizeof(T) / sizeof(Component); ++i)
			{
				if (i)
					out += String(", ");
				if constexpr (std::is_floating_point_v<Component>)
					out += real_text(c[i]);
				else
					out += String::num_int64(c[i]);
			}
			return out + String(")");
		}

		String	quoted(const Variant &p_value)
		{
			// Strings get quotes just when they sit inside a container, so a list shows "1" and 1
			// differently while a bare string prints plain.
			if (p_value.get_type() == Variant::STRING || p_value.get_type() == Variant::STRING_NAME)
				return String("\"") + p_value.stringify() + String("\"");
			return p_value.stringify();
		}

		template <class T>
		String	list_text(const T &p_list)
		{
			// Elements are wrapped in a Variant so that one text path serves Array and the packed
			// arrays. An empty list gives "[]".
			String	out("[");
			for (int64_t i = 0; i < p_list.size(); ++i)
			{
				if (i)
					out += String(", ");
				out += quoted(Variant(p_list[i]));
			}
			return out + String("]");
		}

		// Numbers and bool, as double, for conversions and mixed comparison.
		bool	numeric(const Variant &p_value, double &r_number)
		{
			// r_number is written just when the result is true. An integer beyond 2^53 may be
			// rounded on its way to double, which is why as() reads INT directly.
			switch (p_value.get_type())
			{
			case Variant::BOOL: r_number = *p_value.get_if<bool>() ? 1.0 : 0.0; return true;
			case Variant::INT: r_number = static_cast<double>(*p_value.get_if<int64_t>()); return true;
			case Variant::FLOAT: r_number = *p_value.get_if<double>(); return true;
			default: return false;
			}
		}

		int64_t	parse_int(const String &p_text)
		{
			const std::string	t = p_text.utf8();
			char				*end = nullptr;
			// strtoll stops at the first character that does not fit: "12abc" gives 12 and "abc"
			// gives 0. Values outside the range are clamped to its ends.
			const long long		v = std::strtoll(t.c_str(), &end, 10);
			return static_cast<int64_t>(v);
		}
	}

	template <class T>
	void	Variant::set(const T &p_value)
	{
		// The old value goes first, so p_value must not refer to something this Variant owns.
		// After clear() the type is NIL, and it stays so until the new value is in place.
		clear();
		// Types over 16 bytes do not fit in m_Data, which then stores a pointer to a heap copy.
		// held() and clear() make the same choice, and the three must agree.
		if constexpr (kOnHeap<T>)
			*reinterpret_cast<T **>(m_Data) = new T(p_value);
		else
			new (m_Data) T(p_value);
		// Copying an ObjectSlot copies just the pointer and ID, so the reference is taken as a
		// separate step after the slot is in place.
		if constexpr (std::is_same_v<T, ObjectSlot>)
			hold_object(*held<T>(m_Data));
		m_Type = TypeOf<T>::kType;
	}

	void	Variant::clear()
	{
		visit(m_Type, [this](auto tag) {
			using T = typename decltype(tag)::type;
			if constexpr (!std::is_void_v<T>)
			{
				// The reference must be dropped while the slot can still be read, before its
				// storage is destroyed below.
				if constexpr (std::is_same_v<T, ObjectSlot>)
					drop_object(*held<T>(m_Data));
				if constexpr (kOnHeap<T>)
					delete held<T>(m_Data);
				else
					held<T>(m_Data)->~T();
			}
		});
		// Marks the storage as empty, so a second clear(), such as the one in the destructor,
		// releases nothing twice.
		m_Type = NIL;
	}

	// The assignment ends in clear(), which reads m_Type, so the member has to be NIL before this
	// body runs.
	Variant::Variant(const Variant &p_other)
	{
		*this = p_other;
	}

	Variant::Variant(Variant &&p_other) noexcept
	{
		*this = std::move(p_other);
	}

	Variant::~Variant()
	{
		clear();
	}

	Variant	&Variant::operator=(const Variant &p_other)
	{
		// Assigning a Variant to itself must stop here, since set() would destroy the value before
		// storing it.
		if (this == &p_other)
			return *this;
		visit(p_other.m_Type, [&](auto tag) {
			using T = typename decltype(tag)::type;
			if constexpr (std::is_void_v<T>)
				clear();
			else
			{
				const T	copy = *held<T>(p_other.m_Data);	// p_other may live inside this value
				set(copy);
			}
		});
		return *this;
	}

	Variant	&Variant::operator=(Variant &&p_other) noexcept
	{
		if (this != &p_other)
		{
			// The old value has to be released before its bytes are overwritten, or its heap block
			// or reference would be lost.
			clear();
			// Every held type moves as its bytes: nothing points back into them.
			std::memcpy(m_Data, p_other.m_Data, sizeof(m_Data));
			m_Type = p_other.m_Type;
			// The bytes now belong to this Variant. Marking the source NIL keeps its destructor
			// from releasing the same value again, and no reference count needs to change.
			p_other.m_Type = NIL;
		}
		return *this;
	}

	Variant::Variant(bool p_value) { set(p_value); }
	Variant::Variant(int64_t p_value) { set(p_value); }
	Variant::Variant(double p_value) { set(p_value); }
	Variant::Variant(const char *p_utf8) { set(String(p_utf8)); }
	Variant::Variant(const String &p_value) { set(p_value); }
	Variant::Variant(const StringName &p_value) { set(p_value); }
	Variant::Variant(const NodePath &p_value) { set(p_value); }
	Variant::Variant(standin::RID p_value) { set(p_value); }
	Variant::Variant(const Object *p_object)
	{
		// The instance ID is stored beside the pointer so that get_object() can later check an
		// object the Variant does not keep alive. A null pointer still gives type OBJECT, not NIL.
		if (p_object)
			set(ObjectSlot{ const_cast<Object *>(p_object), p_object->get_instance_id() });
		else
			set(ObjectSlot{});
	}
	Variant::Variant(const Vector2 &p_value) { set(p_value); }
	Variant::Variant(const Vector2i &p_value) { set(p_value); }
	Variant::Variant(const Rect2 &p_value) { set(p_value); }
	Variant::Variant(const Rect2i &p_value) { set(p_value); }
	Variant::Variant(const Vector3 &p_value) { set(p_value); }
	Variant::Variant(const Vector3i &p_value) { set(p_value); }
	Variant::Variant(const Transform2D &p_value) { set(p_value); }
	Variant::Variant(const Vector4 &p_value) { set(p_value); }
	Variant::Variant(const Vector4i &p_value) { set(p_value); }
	Variant::Variant(const Plane &p_value) { set(p_value); }
	Variant::Variant(const Quaternion &p_value) { set(p_value); }
	Variant::Variant(const standin::AABB &p_value) { set(p_value); }
	Variant::Variant(const Basis &p_value) { set(p_value); }
	Variant::Variant(const Transform3D &p_value) { set(p_value); }
	Variant::Variant(const Projection &p_value) { set(p_value); }
	Variant::Variant(const Color &p_value) { set(p_value); }
	Variant::Variant(const Callable &p_value) { set(p_value); }
	Variant::Variant(const Signal &p_value) { set(p_value); }
	Variant::Variant(const Dictionary &p_value) { set(p_value); }
	Variant::Variant(const Array &p_value) { set(p_value); }
	Variant::Variant(const PackedByteArray &p_value) { set(p_value); }
	Variant::Variant(const PackedInt32Array &p_value) { set(p_value); }
	Variant::Variant(const PackedInt64Array &p_value) { set(p_value); }
	Variant::Variant(const PackedFloat32Array &p_value) { set(p_value); }
	Variant::Variant(const PackedFloat64Array &p_value) { set(p_value); }
	Variant::Variant(const PackedStringArray &p_value) { set(p_value); }
	Variant::Variant(const PackedVector2Array &p_value) { set(p_value); }
	Variant::Variant(const PackedVector3Array &p_value) { set(p_value); }
	Variant::Variant(const PackedColorArray &p_value) { set(p_value); }
	Variant::Variant(const PackedVector4Array &p_value) { set(p_value); }

	// The bound test keeps VARIANT_MAX and larger values away from the name lookup.
	String	Variant::get_type_name(Type p_type)
	{
		return p_type < VARIANT_MAX ? String(godot::api::variant_type_name(static_cast<GDExtensionVariantType>(p_type))) : String("<invalid type>");
	}

	Variant	Variant::default_of(Type p_type)
	{
		// OBJECT needs its own branch because a Variant is built from an Object pointer, not from
		// a slot. NIL and values outside the type table reach the void branch and give nil.
		return visit(p_type, [](auto tag) -> Variant {
			using T = typename decltype(tag)::type;
			if constexpr (std::is_void_v<T>)
				return Variant();
			else if constexpr (std::is_same_v<T, ObjectSlot>)
				return Variant(static_cast<const Object *>(nullptr));
			else
				return Variant(T());
		});
	}

	// Gives access without conversion: asking an INT for a double yields null. The pointer leads
	// into this Variant's own storage, so it is good just until the value is replaced or cleared.
	template <class T>
	const T	*Variant::get_if() const
	{
		if constexpr (std::is_same_v<T, ObjectSlot>)
			return m_Type == OBJECT ? held<T>(m_Data) : nullptr;
		else
			return m_Type == TypeOf<T>::kType ? held<T>(m_Data) : nullptr;
	}

	Object	*Variant::get_object() const
	{
		if (m_Type != OBJECT)
			return nullptr;
		const ObjectSlot	&slot = *held<ObjectSlot>(m_Data);
		// An OBJECT Variant may hold null, so the type test alone does not prove there is an
		// object.
		if (!slot.object)
			return nullptr;
		// A RefCounted cannot die while held; anything else may have been freed.
		if (slot.object->is_ref_counted())
			return slot.object;
		return ObjectDB::get_instance(slot.id) == slot.object ? slot.object : nullptr;
	}

	template <class T>
	T	Variant::as() const
	{
		// Filled by numeric() in the number branches. The order of the branches matters: bool is
		// also an integral type, so it must be handled before the integer conversion.
		double	number = 0;
		if constexpr (std::is_same_v<T, bool>)
			return booleanize();
		else if constexpr (std::is_integral_v<T>)
		{
			// Reads the integer directly because a detour through double would lose digits:
			// 9007199254740993 would come back as 9007199254740992. A narrower T keeps the low
			// bits, so 300 as uint8_t gives 44.
			if (m_Type == INT)
				return static_cast<T>(*get_if<int64_t>());
			// BOOL and FLOAT arrive here. The fraction is cut towards zero, so 2.9 gives 2 and
			// -2.9 gives -2.
			if (numeric(*this, number))
				return static_cast<T>(static_cast<int64_t>(number));
			if (m_Type == STRING)
				return static_cast<T>(parse_int(*get_if<String>()));
			return T();
		}
		else if constexpr (std::is_floating_point_v<T>)
		{
			if (numeric(*this, number))
				return static_cast<T>(number);
			// strtod reads the longest leading number, so "1.5x" gives 1.5 and text without a
			// number gives 0.
			if (m_Type == STRING)
				return static_cast<T>(std::strtod(get_if<String>()->utf8().c_str(), nullptr));
			return T();
		}
		else if constexpr (std::is_same_v<T, String>)
			return stringify();
		else if constexpr (std::is_same_v<T, StringName>)
		{
			if (m_Type == STRING_NAME)
				return *get_if<StringName>();
			// Just STRING converts to a name; other types give an empty one, unlike the String
			// branch above, which turns each type into text.
			return m_Type == STRING ? StringName(*get_if<String>()) : StringName();
		}
		else if constexpr (std::is_same_v<T, NodePath>)
		{
			if (m_Type == NODE_PATH)
				return *get_if<NodePath>();
			return m_Type == STRING ? NodePath(*get_if<String>()) : NodePath();
		}
		else if constexpr (std::is_same_v<T, Object *>)
			return get_object();
		else
		{
			// The remaining types need an exact match. A mismatch gives a default value without an
			// error, so callers who must tell the two apart should use get_if().
			const T	*value = get_if<T>();
			return value ? *value : T();
		}
	}

// The templates are defined in this source file, so other files can link just the instances made
// here. The types listed by hand are those absent from the storage table; the table supplies as()
// and get_if() for the rest. A new conversion type needs a line here.
#define QW_STANDIN_VARIANT_AS(m_type) template m_type Variant::as<m_type>() const;
	QW_STANDIN_VARIANT_AS(int8_t)
	QW_STANDIN_VARIANT_AS(uint8_t)
	QW_STANDIN_VARIANT_AS(int16_t)
	QW_STANDIN_VARIANT_AS(uint16_t)
	QW_STANDIN_VARIANT_AS(int32_t)
	QW_STANDIN_VARIANT_AS(uint32_t)
	QW_STANDIN_VARIANT_AS(uint64_t)
	QW_STANDIN_VARIANT_AS(float)
	QW_STANDIN_VARIANT_AS(Object *)
#define QW_STANDIN_VARIANT_INSTANCES(m_enum, m_type) QW_STANDIN_VARIANT_AS(m_type) template const m_type *Variant::get_if<m_type>() const;
	QW_STANDIN_VARIANT_STORAGE(QW_STANDIN_VARIANT_INSTANCES)
#undef QW_STANDIN_VARIANT_INSTANCES

	bool	Variant::booleanize() const
	{
		// Each kind has its own idea of emptiness, and the packed arrays are recognised by having
		// size(). What remains, such as vectors and transforms, counts as false when it equals a
		// default-constructed value. An object that get_object() reports as null is false too.
		return visit(m_Type, [this](auto tag) -> bool {
			using T = typename decltype(tag)::type;
			if constexpr (std::is_void_v<T>)
				return false;
			else if constexpr (std::is_same_v<T, ObjectSlot>)
				return get_object() != nullptr;
			else if constexpr (std::is_arithmetic_v<T>)
				return *held<T>(m_Data) != 0;
			else if constexpr (std::is_same_v<T, String> || std::is_same_v<T, StringName> || std::is_same_v<T, NodePath>
					|| std::is_same_v<T, Array> || std::is_same_v<T, Dictionary>)
				return !held<T>(m_Data)->is_empty();
			else if constexpr (std::is_same_v<T, Callable>)
				return !held<T>(m_Data)->is_null();
			else if constexpr (std::is_same_v<T, Signal>)
				return !held<T>(m_Data)->get_name().is_empty();
			else if constexpr (std::is_same_v<T, standin::RID>)
				return held<T>(m_Data)->is_valid();
			else if constexpr (requires(const T &t) { t.size(); })
				return held<T>(m_Data)->size() != 0;
			else
				return !(*held<T>(m_Data) == T());
		});
	}

	String	Variant::stringify() const
	{
		// Containers come back here through quoted() for their elements, so nested values are
		// written by the same rules.
		switch (m_Type)
		{
		case NIL: return String("<null>");
		case BOOL: return String(*get_if<bool>() ? "true" : "false");
		case INT: return String::num_int64(*get_if<int64_t>());
		case FLOAT: return real_text(*get_if<double>());
		case STRING: return *get_if<String>();
		case STRING_NAME: return get_if<StringName>()->string();
		case NODE_PATH: return get_if<NodePath>()->to_string();
		case RID: return String("RID(") + String::num_int64(static_cast<int64_t>(get_if<standin::RID>()->id)) + String(")");
		// The component type must match how the value is stored, because components_text() copies
		// raw bytes: float here, int32_t for the integer vectors.
		case VECTOR2: return components_text<float>(*get_if<Vector2>());
		case VECTOR3: return components_text<float>(*get_if<Vector3>());
		case VECTOR4: return components_text<float>(*get_if<Vector4>());
		case VECTOR2I: return components_text<int32_t>(*get_if<Vector2i>());
		case VECTOR3I: return components_text<int32_t>(*get_if<Vector3i>());
		case VECTOR4I: return components_text<int32_t>(*get_if<Vector4i>());
		case COLOR: return components_text<float>(*get_if<Color>());
		case QUATERNION: return components_text<float>(*get_if<Quaternion>());
		case PLANE: return components_text<float>(*get_if<Plane>());
		case OBJECT:
		{
			Object	*object = get_object();
			// get_object() gives null both for an empty slot and for a freed object. The raw
			// pointer tells them apart, since it keeps its old value after the object is gone.
			if (!object)
				return String(get_if<ObjectSlot>()->object ? "<Freed Object>" : "<null>");
			return object->to_string();
		}
		case CALLABLE: return get_if<Callable>()->to_string();
		case SIGNAL:
		{
			const Signal	&s = *get_if<Signal>();
			// A Signal is resolved by object ID, so one whose object no longer exists prints as
			// "null::name".
			Object			*object = ObjectDB::get_instance(s.get_object_id());
			return (object ? object->get_class_name().string() : String("null")) + String("::") + s.get_name().string();
		}
		case ARRAY: return list_text(*get_if<Array>());
		case DICTIONARY:
		{
			const Dictionary	&d = *get_if<Dictionary>();
			const Array			keys = d.keys();
			// The opening text already ends in a space, so an empty dictionary closes with "}"
			// alone and gives "{ }". One pair gives { "a": 1 }.
			String				out("{ ");
			for (int64_t i = 0; i < keys.size(); ++i)
			{
				if (i)
					out += String(", ");
				out += quoted(keys[i]) + String(": ") + quoted(d.get(keys[i]));
			}
			return out + String(keys.size() ? " }" : "}");
		}
		case PACKED_BYTE_ARRAY: return list_text(*get_if<PackedByteArray>());
		case PACKED_INT32_ARRAY: return list_text(*get_if<PackedInt32Array>());
		case PACKED_INT64_ARRAY: return list_text(*get_if<PackedInt64Array>());
		case PACKED_FLOAT32_ARRAY: return list_text(*get_if<PackedFloat32Array>());
		case PACKED_FLOAT64_ARRAY: return list_text(*get_if<PackedFloat64Array>());
		case PACKED_STRING_ARRAY: return list_text(*get_if<PackedStringArray>());
		case PACKED_VECTOR2_ARRAY: return list_text(*get_if<PackedVector2Array>());
		case PACKED_VECTOR3_ARRAY: return list_text(*get_if<PackedVector3Array>());
		case PACKED_COLOR_ARRAY: return list_text(*get_if<PackedColorArray>());
		case PACKED_VECTOR4_ARRAY: return list_text(*get_if<PackedVector4Array>());
		// Rectangles, AABB, Basis, the transforms and Projection have no text form of their own
		// and print as their type name in angle brackets.
		default: return String("<") + get_type_name(m_Type) + String(">");
		}
	}

	uint32_t	Variant::hash() const
	{
		// Objects hash by their stored ID, so nothing is read from the object itself and the hash
		// stays the same after it is freed. The last branch hashes the value's own bytes, which
		// suits just types without padding or pointers.
		return visit(m_Type, [this](auto tag) -> uint32_t {
			using T = typename decltype(tag)::type;
			if constexpr (std::is_void_v<T>)
				return 0;
			else if constexpr (std::is_same_v<T, ObjectSlot>)
				return bytes_hash(&held<T>(m_Data)->id, sizeof(uint64_t));
			else if constexpr (std::is_same_v<T, String> || std::is_same_v<T, StringName> || std::is_same_v<T, Callable>)
				return held<T>(m_Data)->hash();
			else if constexpr (std::is_same_v<T, NodePath>)
				return held<T>(m_Data)->to_string().hash();
			else if constexpr (std::is_same_v<T, Signal>)
				return mix(held<T>(m_Data)->get_name().hash(), static_cast<uint32_t>(held<T>(m_Data)->get_object_id()));
			else if constexpr (std::is_same_v<T, Array>)
			{
				// The elements' own hashes are combined in order, so [1, 2] and [2, 1] are mixed
				// differently.
				uint32_t	h = 0x811C9DC5u;
				for (int64_t i = 0; i < held<T>(m_Data)->size(); ++i)
					h = mix(h, (*held<T>(m_Data))[i].hash());
				return h;
			}
			else if constexpr (std::is_same_v<T, Dictionary>)
			{
				uint32_t	h = 0x811C9DC5u;
				const Array	keys = held<T>(m_Data)->keys();
				for (int64_t i = 0; i < keys.size(); ++i)
					h = mix(mix(h, keys[i].hash()), held<T>(m_Data)->get(keys[i]).hash());
				return h;
			}
			else if constexpr (std::is_same_v<T, PackedStringArray>)
			{
				// Strings are hashed one by one by their own hash(). This branch must stay ahead
				// of the ptr() branch, which would hash the bytes of the String objects instead of
				// their text.
				uint32_t	h = 0x811C9DC5u;
				for (int64_t i = 0; i < held<T>(m_Data)->size(); ++i)
					h = mix(h, (*held<T>(m_Data))[i].hash());
				return h;
			}
			else if constexpr (requires(const T &t) { t.ptr(); })
				return bytes_hash(held<T>(m_Data)->ptr(), static_cast<size_t>(held<T>(m_Data)->size()) * sizeof(typename T::Element));
			else
				return bytes_hash(held<T>(m_Data), sizeof(T));
		});
	}

	bool	Variant::operator==(const Variant &p_other) const
	{
		double	a = 0, b = 0;
		if (m_Type != p_other.m_Type)
		{
			// Numbers of different types compare as doubles, so 1 equals 1.0. BOOL is left out, so
			// true does not equal 1 even though numeric() could convert it.
			if (m_Type != BOOL && p_other.m_Type != BOOL && numeric(*this, a) && numeric(p_other, b))
				return a == b;
			// A STRING and a STRING_NAME with the same text are equal, although Dictionary still
			// keeps them as separate keys.
			if ((m_Type == STRING || m_Type == STRING_NAME) && (p_other.m_Type == STRING || p_other.m_Type == STRING_NAME))
				return stringify() == p_other.stringify();
			// Nil equals an OBJECT Variant for which get_object() gives null.
			if ((m_Type == NIL && p_other.m_Type == OBJECT) || (m_Type == OBJECT && p_other.m_Type == NIL))
				return get_object() == nullptr && p_other.get_object() == nullptr;
			return false;
		}
		// Both types are equal by now, so one tag fits both storages. Two INT values are compared
		// exactly here, without the rounding of the mixed case.
		return visit(m_Type, [&](auto tag) -> bool {
			using T = typename decltype(tag)::type;
			if constexpr (std::is_void_v<T>)
				return true;
			else if constexpr (std::is_same_v<T, ObjectSlot>)
				return get_object() == p_other.get_object();
			else
				return *held<T>(m_Data) == *held<T>(p_other.m_Data);
		});
	}

	void	*Variant::value_ptr()
	{
		if (m_Type == NIL)
			return nullptr;
		// Points at the object pointer inside the slot, not at the slot, so that OBJECT has the
		// Object * form from_value_ptr() reads.
		if (m_Type == OBJECT)
			return &held<ObjectSlot>(m_Data)->object;
		return visit(m_Type, [this](auto tag) -> void * {
			using T = typename decltype(tag)::type;
			if constexpr (std::is_void_v<T>)
				return nullptr;
			else
				return held<T>(m_Data);
		});
	}

	const void	*Variant::value_ptr() const
	{
		// Casting const away shares the one implementation, which changes nothing itself.
		return const_cast<Variant *>(this)->value_ptr();
	}

	Variant	Variant::from_value_ptr(Type p_type, const void *p_value)
	{
		// p_value points to an Object pointer, not to the object. Going through the constructor
		// records the instance ID and takes a reference where the object is reference counted.
		if (p_type == OBJECT)
			return Variant(*static_cast<Object *const *>(p_value));
		// p_value must point to exactly the type the table gives for p_type, such as an int64_t
		// for INT. The value is copied, and for NIL the pointer is not read.
		return visit(p_type, [p_value](auto tag) -> Variant {
			using T = typename decltype(tag)::type;
			if constexpr (std::is_void_v<T> || std::is_same_v<T, ObjectSlot>)
				return Variant();
			else
				return Variant(*static_cast<const T *>(p_value));
		});
	}

	void	Variant::construct_value(Type p_type, void *r_storage) const
	{
		// The caller gets a plain pointer without a reference of its own, so something else must
		// keep a reference-counted object alive while it is used.
		if (p_type == OBJECT)
		{
			*static_cast<Object **>(r_storage) = get_object();
			return;
		}
		// The value is converted by as() and built in place, so r_storage must be raw memory with
		// room and alignment for T. A value already there is not destroyed, and the caller must
		// end the new one's lifetime. NIL writes nothing.
		visit(p_type, [&](auto tag) {
			using T = typename decltype(tag)::type;
			if constexpr (!std::is_void_v<T> && !std::is_same_v<T, ObjectSlot>)
				new (r_storage) T(as<T>());
		});
	}
}
