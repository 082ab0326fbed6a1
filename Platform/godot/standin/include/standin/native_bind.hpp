// Binding the stand-in's native classes: their methods (by the rows of the
// shared method table), properties, signals and virtual methods, and
// calling an extension's implementation of a virtual method.
//
//   ClassInfo *c = ClassDB::register_native_class<Node>();
//   bind_method<godot::api::Node::add_child, &Node::add_child>(c, { "node", "force_readable_name", "internal" }, { false, 0 });
//   add_virtual<godot::api::Node::_process>(c);
//   ...
//   double delta = ...;
//   call_virtual<godot::api::Node::_process>(node, nullptr, delta);
//
// A method's C++ signature must be the row's ("int" for every integer and
// enumeration, the class name for an object or a Ref): a mismatch aborts at
// registration, so the table, the stand-in and the bindings cannot drift
// apart unnoticed.
//
// Pointer-call forms (what the bindings pass and receive): bool as a byte,
// every integer and enumeration as int64, every float as double, an object
// as a pointer to its object pointer, a Ref as a one-pointer reference slot
// (ref_get_object / ref_set_object), anything else as the built-in itself.
// Return slots hold a constructed value.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <type_traits>

#include "standin/array.hpp"
#include "standin/class_db.hpp"
#include "standin/dictionary.hpp"
#include "standin/packed_array.hpp"

namespace standin
{
	// Target exists on the Ref specialisation alone, so code may name IsRef<U>::Target only in a
	// branch already known to hold a Ref; elsewhere it fails to compile.
	template <class T> struct IsRef : std::false_type {};
	template <class T> struct IsRef<Ref<T>> : std::true_type { using Target = T; };

	// A pointer to const counts too, since the const of the pointed-to class is stripped first.
	// Both halves of the && are instantiated for any T, so a class type tested here must be
	// complete even when it is not a pointer.
	template <class T>
	constexpr bool	kIsObjectPointer = std::is_pointer_v<T> && std::is_base_of_v<Object, std::remove_cv_t<std::remove_pointer_t<T>>>;

	// ---- Names in signatures, and variant types ----------------------------

	template <class T, class = void> struct TypeName;
	// The primary template has no definition, so binding a method that uses a type without a name
	// here stops the build instead of producing a wrong signature.
	template <> struct TypeName<void> { static std::string get() { return "void"; } };
	template <> struct TypeName<bool> { static std::string get() { return "bool"; } };
	// Integers of all widths and enumerations share one name, so the signature check cannot tell
	// int32_t from int64_t, or one enumeration from another.
	template <class T> struct TypeName<T, std::enable_if_t<(std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>>> { static std::string get() { return "int"; } };
	template <class T> struct TypeName<T, std::enable_if_t<std::is_floating_point_v<T>>> { static std::string get() { return "float"; } };
	// An object pointer and a Ref to the same class give the same name, so either C++ form
	// satisfies a table row that names the class.
	template <class T> struct TypeName<T *, std::enable_if_t<std::is_base_of_v<Object, T>>> { static std::string get() { return T::class_name_static(); } };
	template <class T> struct TypeName<Ref<T>> { static std::string get() { return T::class_name_static(); } };
#define QW_STANDIN_TYPE_NAME(m_type, m_name) template <> struct TypeName<m_type> { static std::string get() { return m_name; } };
	QW_STANDIN_TYPE_NAME(Variant, "Variant")
	QW_STANDIN_TYPE_NAME(String, "String")
	QW_STANDIN_TYPE_NAME(StringName, "StringName")
	QW_STANDIN_TYPE_NAME(NodePath, "NodePath")
	QW_STANDIN_TYPE_NAME(RID, "RID")
	QW_STANDIN_TYPE_NAME(Array, "Array")
	QW_STANDIN_TYPE_NAME(Dictionary, "Dictionary")
	QW_STANDIN_TYPE_NAME(Callable, "Callable")
	QW_STANDIN_TYPE_NAME(Signal, "Signal")
	QW_STANDIN_TYPE_NAME(Vector2, "Vector2")
	QW_STANDIN_TYPE_NAME(Vector2i, "Vector2i")
	QW_STANDIN_TYPE_NAME(Rect2, "Rect2")
	QW_STANDIN_TYPE_NAME(Rect2i, "Rect2i")
	QW_STANDIN_TYPE_NAME(Vector3, "Vector3")
	QW_STANDIN_TYPE_NAME(Vector3i, "Vector3i")
	QW_STANDIN_TYPE_NAME(Transform2D, "Transform2D")
	QW_STANDIN_TYPE_NAME(Vector4, "Vector4")
	QW_STANDIN_TYPE_NAME(Vector4i, "Vector4i")
	QW_STANDIN_TYPE_NAME(Plane, "Plane")
	QW_STANDIN_TYPE_NAME(Quaternion, "Quaternion")
	QW_STANDIN_TYPE_NAME(AABB, "AABB")
	QW_STANDIN_TYPE_NAME(Basis, "Basis")
	QW_STANDIN_TYPE_NAME(Transform3D, "Transform3D")
	QW_STANDIN_TYPE_NAME(Projection, "Projection")
	QW_STANDIN_TYPE_NAME(Color, "Color")
	QW_STANDIN_TYPE_NAME(PackedByteArray, "PackedByteArray")
	QW_STANDIN_TYPE_NAME(PackedInt32Array, "PackedInt32Array")
	QW_STANDIN_TYPE_NAME(PackedInt64Array, "PackedInt64Array")
	QW_STANDIN_TYPE_NAME(PackedFloat32Array, "PackedFloat32Array")
	QW_STANDIN_TYPE_NAME(PackedFloat64Array, "PackedFloat64Array")
	QW_STANDIN_TYPE_NAME(PackedStringArray, "PackedStringArray")
	QW_STANDIN_TYPE_NAME(PackedVector2Array, "PackedVector2Array")
	QW_STANDIN_TYPE_NAME(PackedVector3Array, "PackedVector3Array")
	QW_STANDIN_TYPE_NAME(PackedColorArray, "PackedColorArray")
	QW_STANDIN_TYPE_NAME(PackedVector4Array, "PackedVector4Array")
#undef QW_STANDIN_TYPE_NAME

	// The variant type of a value of T (NIL for Variant itself).
	template <class T> struct VariantTypeOf { static constexpr Variant::Type kType = Variant::NIL; };
// A type left out of this list gets NIL from the primary template without any compile error,
// unlike one left out of TypeName. A new built-in type therefore needs a line in both lists.
#define QW_STANDIN_VARIANT_TYPE(m_type, m_enum) template <> struct VariantTypeOf<m_type> { static constexpr Variant::Type kType = Variant::m_enum; };
	QW_STANDIN_VARIANT_TYPE(String, STRING)
	QW_STANDIN_VARIANT_TYPE(StringName, STRING_NAME)
	QW_STANDIN_VARIANT_TYPE(NodePath, NODE_PATH)
	QW_STANDIN_VARIANT_TYPE(RID, RID)
	QW_STANDIN_VARIANT_TYPE(Array, ARRAY)
	QW_STANDIN_VARIANT_TYPE(Dictionary, DICTIONARY)
	QW_STANDIN_VARIANT_TYPE(Callable, CALLABLE)
	QW_STANDIN_VARIANT_TYPE(Signal, SIGNAL)
	QW_STANDIN_VARIANT_TYPE(Vector2, VECTOR2)
	QW_STANDIN_VARIANT_TYPE(Vector2i, VECTOR2I)
	QW_STANDIN_VARIANT_TYPE(Rect2, RECT2)
	QW_STANDIN_VARIANT_TYPE(Rect2i, RECT2I)
	QW_STANDIN_VARIANT_TYPE(Vector3, VECTOR3)
	QW_STANDIN_VARIANT_TYPE(Vector3i, VECTOR3I)
	QW_STANDIN_VARIANT_TYPE(Transform2D, TRANSFORM2D)
	QW_STANDIN_VARIANT_TYPE(Vector4, VECTOR4)
	QW_STANDIN_VARIANT_TYPE(Vector4i, VECTOR4I)
	QW_STANDIN_VARIANT_TYPE(Plane, PLANE)
	QW_STANDIN_VARIANT_TYPE(Quaternion, QUATERNION)
	QW_STANDIN_VARIANT_TYPE(AABB, AABB)
	QW_STANDIN_VARIANT_TYPE(Basis, BASIS)
	QW_STANDIN_VARIANT_TYPE(Transform3D, TRANSFORM3D)
	QW_STANDIN_VARIANT_TYPE(Projection, PROJECTION)
	QW_STANDIN_VARIANT_TYPE(Color, COLOR)
	QW_STANDIN_VARIANT_TYPE(PackedByteArray, PACKED_BYTE_ARRAY)
	QW_STANDIN_VARIANT_TYPE(PackedInt32Array, PACKED_INT32_ARRAY)
	QW_STANDIN_VARIANT_TYPE(PackedInt64Array, PACKED_INT64_ARRAY)
	QW_STANDIN_VARIANT_TYPE(PackedFloat32Array, PACKED_FLOAT32_ARRAY)
	QW_STANDIN_VARIANT_TYPE(PackedFloat64Array, PACKED_FLOAT64_ARRAY)
	QW_STANDIN_VARIANT_TYPE(PackedStringArray, PACKED_STRING_ARRAY)
	QW_STANDIN_VARIANT_TYPE(PackedVector2Array, PACKED_VECTOR2_ARRAY)
	QW_STANDIN_VARIANT_TYPE(PackedVector3Array, PACKED_VECTOR3_ARRAY)
	QW_STANDIN_VARIANT_TYPE(PackedColorArray, PACKED_COLOR_ARRAY)
	QW_STANDIN_VARIANT_TYPE(PackedVector4Array, PACKED_VECTOR4_ARRAY)
#undef QW_STANDIN_VARIANT_TYPE

	template <class T>
	constexpr Variant::Type	variant_type_of()
	{
		using U = std::remove_cv_t<std::remove_reference_t<T>>;
		// bool has to be tested first: std::is_integral_v<bool> is true, so the next branch would
		// report it as INT. Types that match no branch fall through to the table above, which
		// answers NIL for Variant and void.
		if constexpr (std::is_same_v<U, bool>) return Variant::BOOL;
		else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) return Variant::INT;
		else if constexpr (std::is_floating_point_v<U>) return Variant::FLOAT;
		else if constexpr (kIsObjectPointer<U> || IsRef<U>::value) return Variant::OBJECT;
		else return VariantTypeOf<U>::kType;
	}

	// ---- Pointer-call forms -------------------------------------------------

	template <class T>
	struct PtrArg
	{
		using U = std::remove_cv_t<std::remove_reference_t<T>>;
		// What the slot holds.
		using Storage = std::conditional_t<std::is_same_v<U, bool>, bool,
				std::conditional_t<std::is_integral_v<U> || std::is_enum_v<U>, int64_t,
				std::conditional_t<std::is_floating_point_v<U>, double,
				std::conditional_t<kIsObjectPointer<U>, Object *,
				std::conditional_t<IsRef<U>::value, Ref<RefCounted>, U>>>>>;

		// Reads an argument slot as Storage, the wide form the caller wrote, then converts to the
		// method's own type. Integers narrow without a range check: 4294967297 decoded as int32_t
		// gives 1.
		static U	decode(const void *p_slot)
		{
			// Bound by reference, so a built-in such as a String is not copied until the return
			// value is made from it.
			const Storage	&slot = *static_cast<const Storage *>(p_slot);
			// The slot carries a plain Object pointer or a Ref<RefCounted> whatever class the
			// method declares, so both object branches go through checked_cast; an object of
			// another class reaches the method as null.
			if constexpr (kIsObjectPointer<U>)
				return checked_cast(slot);
			else if constexpr (IsRef<U>::value)
				return U(checked_cast<typename IsRef<U>::Target *>(slot.ptr()));
			else
				return static_cast<U>(slot);
		}
		// The reverse of decode, used for return values and for the arguments of call_virtual.
		static Storage	store(const U &p_value)
		{
			// Storage is a non-const Object pointer, so a pointer to a const object loses its
			// const here. The cast to the Object base comes first, so that the slot holds the base
			// address decode expects.
			if constexpr (kIsObjectPointer<U>)
				return const_cast<Object *>(static_cast<const Object *>(p_value));
			else if constexpr (IsRef<U>::value)
				return Ref<RefCounted>(p_value.ptr());
			else
				return static_cast<Storage>(p_value);
		}
		// This assigns to the slot and does not construct in it, so r_slot must already hold a
		// live Storage value. On raw memory, the assignment of a String or a Ref would treat
		// garbage as its old value.
		static void		encode(const U &p_value, void *r_slot) { *static_cast<Storage *>(r_slot) = store(p_value); }

		// P defaults to the argument type itself, which suits object pointers; the Ref branch of
		// decode passes the pointer type of its target instead.
		template <class P = U>
		static P	checked_cast(Object *p_object)
		{
			using Target = std::remove_cv_t<std::remove_pointer_t<P>>;
			// The class is checked at run time because the static_cast below does not check it. A
			// null object skips the test and stays null.
			if (p_object && !p_object->is_class_info(Target::class_info_static()))
				return nullptr;
			return static_cast<P>(p_object);
		}
	};

	// ---- Variant-call forms ---------------------------------------------------

	// The class an object pointer or a Ref argument stands for.
	template <class U, bool = kIsObjectPointer<U>> struct ObjectTarget { using type = typename IsRef<U>::Target; };
	// Two specialisations are needed because IsRef<U>::Target does not exist for a pointer, so a
	// single conditional type naming both would not compile.
	template <class U> struct ObjectTarget<U, true> { using type = std::remove_cv_t<std::remove_pointer_t<U>>; };

	// Works in two steps: accepts judges the variant's type and class, get converts it. get
	// repeats none of those checks, so the call_checked methods below run accepts first.
	template <class T>
	struct VariantArg
	{
		using U = std::remove_cv_t<std::remove_reference_t<T>>;

		// Decides which variants may stand in for T. Numbers and bool replace one another freely
		// and a String parameter takes the three text types, but StringName and NodePath take a
		// string or their own type, not each other.
		static bool	accepts(const Variant &p_value)
		{
			const Variant::Type	t = p_value.get_type();
			if constexpr (std::is_same_v<U, Variant>)
				return true;
			else if constexpr (std::is_arithmetic_v<U> || std::is_enum_v<U>)
				return t == Variant::BOOL || t == Variant::INT || t == Variant::FLOAT;
			else if constexpr (std::is_same_v<U, String>)
				return t == Variant::STRING || t == Variant::STRING_NAME || t == Variant::NODE_PATH;
			else if constexpr (std::is_same_v<U, StringName> || std::is_same_v<U, NodePath>)
				return t == Variant::STRING || t == variant_type_of<U>();
			else if constexpr (kIsObjectPointer<U> || IsRef<U>::value)
			{
				using Target = typename ObjectTarget<U>::type;
				// Nil is a valid object argument and arrives as a null pointer or an empty Ref.
				if (t == Variant::NIL)
					return true;
				if (t != Variant::OBJECT)
					return false;
				// An OBJECT variant that yields no object is accepted like nil; otherwise the
				// object must be of the target class or derive from it.
				const Object	*object = p_value.get_object();
				return !object || object->is_class_info(Target::class_info_static());
			}
			else
				return t == variant_type_of<U>();
		}
		// Object branches use an unchecked static_cast, so a variant of the wrong class must have
		// been refused beforehand. Enumerations are read as int64_t and then cast.
		static U	get(const Variant &p_value)
		{
			if constexpr (std::is_same_v<U, Variant>)
				return p_value;
			else if constexpr (kIsObjectPointer<U>)
				return static_cast<U>(p_value.get_object());
			else if constexpr (IsRef<U>::value)
				return U(static_cast<typename IsRef<U>::Target *>(p_value.get_object()));
			else if constexpr (std::is_enum_v<U>)
				return static_cast<U>(p_value.as<int64_t>());
			else
				return p_value.as<U>();
		}
	};

	// Refs are passed as their object pointer and enumerations as int64_t, which gives OBJECT and
	// INT, the types variant_type_of reports for them.
	template <class T>
	Variant	to_variant(const T &p_value)
	{
		if constexpr (IsRef<T>::value)
			return Variant(static_cast<const Object *>(p_value.ptr()));
		else if constexpr (std::is_enum_v<T>)
			return Variant(static_cast<int64_t>(p_value));
		else
			return Variant(p_value);
	}

	// ---- Method binds ----------------------------------------------------------

	PropertyRecord		make_property(Variant::Type p_type, const char *p_name, const std::string &p_class_name);

	// Describes one argument or return value from its C++ type. Constness and references are
	// dropped, so const String & and String give the same record.
	template <class T>
	PropertyRecord	property_of(const char *p_name)
	{
		using U = std::remove_cv_t<std::remove_reference_t<T>>;
		std::string	class_name;
		// Only object types carry a class name; for the rest it stays empty and the variant type
		// says it all.
		if constexpr (kIsObjectPointer<U> || IsRef<U>::value)
			class_name = TypeName<U>::get();
		return make_property(variant_type_of<U>(), p_name, class_name);
	}

	// An empty tag that carries a list of types. Passing it to a templated lambda lets the
	// compiler deduce the list without constructing any argument, as a std::tuple value would
	// require.
	template <class... A> struct TypeList {};

	// Only the three forms below are defined. noexcept is part of a function's type, so a method
	// declared noexcept matches none of them and does not compile.
	template <class Function> struct FunctionTraits;
	// Class is the class that declares the method: the address of an inherited method names the
	// base, and that is what the invoke functions cast to. Args serves look-up by index, List
	// serves deduction of the whole pack.
	template <class C, class R, class... A> struct FunctionTraits<R (C::*)(A...)>
	{ using Class = C; using Return = R; using Args = std::tuple<A...>; using List = TypeList<A...>; static constexpr bool kConst = false, kStatic = false; };
	template <class C, class R, class... A> struct FunctionTraits<R (C::*)(A...) const>
	{ using Class = C; using Return = R; using Args = std::tuple<A...>; using List = TypeList<A...>; static constexpr bool kConst = true, kStatic = false; };
	// A static method's address is an ordinary function pointer. Class is void here, which is
	// harmless because the invoke functions use it only in their non-static branch.
	template <class R, class... A> struct FunctionTraits<R (*)(A...)>
	{ using Class = void; using Return = R; using Args = std::tuple<A...>; using List = TypeList<A...>; static constexpr bool kConst = false, kStatic = true; };

	template <class... A>
	std::string	argument_names()
	{
		// The fold runs left to right and puts a comma before each name but the first: (const
		// String &, int32_t, double) gives "String,int,float", with no spaces. No arguments give
		// an empty string.
		std::string	out;
		((out += (out.empty() ? "" : ",") + TypeName<std::remove_cv_t<std::remove_reference_t<A>>>::get()), ...);
		return out;
	}

	// Each bound method gets its own class, with the method's address as a template parameter, so
	// the argument conversions are settled at compile time and the object stores no function
	// pointer.
	template <auto M>
	class NativeMethodBind : public MethodBind
	{
		using Traits = FunctionTraits<decltype(M)>;
		using R = typename Traits::Return;
		static constexpr size_t	kCount = std::tuple_size_v<typename Traits::Args>;

		// Expands to one decode per parameter, each reading its own slot. The caller must supply
		// kCount slots, and an object that really is of Traits::Class, since the cast is
		// unchecked; a static method ignores the object.
		template <size_t... I>
		static R	invoke_ptr(Object *p_object, const void *const *p_arguments, std::index_sequence<I...>)
		{
			if constexpr (Traits::kStatic)
				return M(PtrArg<std::tuple_element_t<I, typename Traits::Args>>::decode(p_arguments[I])...);
			else
				return (static_cast<typename Traits::Class *>(p_object)->*M)(PtrArg<std::tuple_element_t<I, typename Traits::Args>>::decode(p_arguments[I])...);
		}
		// Dereferences one pointer for each declared parameter without looking at a count, so any
		// omitted arguments must have been filled in from the defaults before this runs.
		template <size_t... I>
		static R	invoke_variant(Object *p_object, const Variant **p_arguments, std::index_sequence<I...>)
		{
			if constexpr (Traits::kStatic)
				return M(VariantArg<std::tuple_element_t<I, typename Traits::Args>>::get(*p_arguments[I])...);
			else
				return (static_cast<typename Traits::Class *>(p_object)->*M)(VariantArg<std::tuple_element_t<I, typename Traits::Args>>::get(*p_arguments[I])...);
		}
		template <size_t... I>
		static int	first_refused(const Variant **p_arguments, std::index_sequence<I...>)
		{
			// Once refused is set, the && stops further tests, so the lowest bad index is kept.
			// With arguments 1 and 2 both unacceptable, index 1 sets it and index 2 is skipped. -1
			// means all were accepted.
			int	refused = -1;
			((refused < 0 && !VariantArg<std::tuple_element_t<I, typename Traits::Args>>::accepts(*p_arguments[I]) ? refused = int(I) : 0), ...);
			return refused;
		}
		// Turns a run-time index into a compile-time type by comparing it with each parameter
		// position; an index that matches none gives 0.
		template <size_t... I>
		static int	expected_type(int p_index, std::index_sequence<I...>)
		{
			int	type = 0;
			((int(I) == p_index ? type = int(variant_type_of<std::tuple_element_t<I, typename Traits::Args>>()) : 0), ...);
			return type;
		}

	public:
		// The fast path: slots are trusted to have the layout PtrArg describes, and no error can
		// be reported. An object of the wrong class simply becomes null.
		void	ptrcall(Object *p_object, const void *const *p_arguments, void *r_return) const override
		{
			if constexpr (std::is_void_v<R>)
				invoke_ptr(p_object, p_arguments, std::make_index_sequence<kCount>());
			else
			{
				// The method is called before the return slot is looked at, so its effects take
				// place even when the caller passes a null r_return and the result is dropped.
				R	result = invoke_ptr(p_object, p_arguments, std::make_index_sequence<kCount>());
				if (r_return)
					PtrArg<R>::encode(result, r_return);
			}
		}

	protected:
		Variant	call_checked(Object *p_object, const Variant **p_arguments, int p_count, CallError &r_error) const override
		{
			// All arguments are judged before the call, so the method does not run at all when one
			// of them is refused.
			const int	refused = first_refused(p_arguments, std::make_index_sequence<kCount>());
			if (refused >= 0)
			{
				// Reports the position of the refused argument and the variant type wanted there,
				// then answers nil.
				r_error = { GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT, refused, expected_type(refused, std::make_index_sequence<kCount>()) };
				return Variant();
			}
			if constexpr (std::is_void_v<R>)
			{
				invoke_variant(p_object, p_arguments, std::make_index_sequence<kCount>());
				return Variant();
			}
			else
				return to_variant(invoke_variant(p_object, p_arguments, std::make_index_sequence<kCount>()));
		}
	};

	// A vararg native method: F(self, arguments, count, error) receives every
	// argument; Fixed are the leading ones the signature names.
	using VarargFunction = Variant (*)(Object *p_self, const Variant **p_arguments, int p_count, CallError &r_error);

	class VarargMethodBind : public MethodBind
	{
	public:
		// Must be set before the bind is called; bind_vararg_method does so before handing the
		// bind to ClassDB.
		VarargFunction	function = nullptr;
		void	ptrcall(Object *p_object, const void *const *p_arguments, void *r_return) const override;

	protected:
		// Nothing is checked here, not even the fixed arguments: the function receives the real
		// count and reports problems itself through r_error.
		Variant	call_checked(Object *p_object, const Variant **p_arguments, int p_count, CallError &r_error) const override
		{
			return function(p_object, p_arguments, p_count, r_error);
		}
	};

	// p_row_signature is the table's text, p_signature the text generated from the C++ types by
	// the bind functions below.
	void	check_row(const ClassInfo *p_class, const char *p_row_class, const char *p_row_name,
				const char *p_row_signature, const std::string &p_signature);

	// Builds the bind from two sources: the row supplies name, hash and signature text, while the
	// method's type supplies arguments, return value and flags. The two are compared before
	// anything is registered.
	template <class Row, auto M>
	void	bind_method(ClassInfo *p_class, std::vector<const char *> p_argument_names = {}, std::vector<Variant> p_defaults = {})
	{
		using Traits = FunctionTraits<decltype(M)>;
		auto	bind = std::make_unique<NativeMethodBind<M>>();
		// With class Node and method add_child, a void method taking (Node *, bool, int64_t) gives
		// "Node::add_child(Node,bool,int)->void".
		const std::string	signature = std::string(Row::kClassName) + "::" + Row::kName + "("
				+ []<class... A>(TypeList<A...>) { return argument_names<A...>(); }(typename Traits::List{}) + ")->"
				+ TypeName<std::remove_cv_t<std::remove_reference_t<typename Traits::Return>>>::get();
		check_row(p_class, Row::kClassName, Row::kName, Row::kSignature, signature);
		constexpr size_t	count = std::tuple_size_v<typename Traits::Args>;
		// Names must match the arguments one for one, which also keeps the indexing further down
		// in range. Defaults may be fewer: three names and two defaults for three arguments pass,
		// four defaults abort.
		if (p_argument_names.size() != count || p_defaults.size() > count)
			abort_registration(signature + ": argument names or defaults do not match the arguments");
		bind->name = StringName(Row::kName);
		bind->hash = Row::kHash;
		bind->signature = String(Row::kSignature);
		bind->is_static = Traits::kStatic;
		bind->flags = GDEXTENSION_METHOD_FLAG_NORMAL | (Traits::kConst ? GDEXTENSION_METHOD_FLAG_CONST : 0) | (Traits::kStatic ? GDEXTENSION_METHOD_FLAG_STATIC : 0);
		bind->has_return = !std::is_void_v<typename Traits::Return>;
		if constexpr (!std::is_void_v<typename Traits::Return>)
			bind->return_info = property_of<typename Traits::Return>("");
		size_t	i = 0;
		// The comma fold guarantees left-to-right order, so i++ pairs each type with the name at
		// the same position.
		[&]<class... A>(TypeList<A...>) { ((bind->arguments.push_back(property_of<A>(p_argument_names[i++]))), ...); }(typename Traits::List{});
		bind->defaults = std::move(p_defaults);
		// Ownership passes to ClassDB and bind is empty afterwards, so every field has to be
		// filled in before this line.
		ClassDB::add_method(p_class, std::move(bind));
	}

	// R and Fixed are spelled out by the caller because all vararg functions share one C++ type.
	// The compiler cannot compare them with the function; the row check is what ties them to the
	// table.
	template <class Row, class R, class... Fixed>
	void	bind_vararg_method(ClassInfo *p_class, VarargFunction p_function, std::vector<const char *> p_fixed_names)
	{
		// The dots follow the fixed types: one String gives "(String,...)", no fixed types give
		// "(...)".
		const std::string	signature = std::string(Row::kClassName) + "::" + Row::kName + "(" + argument_names<Fixed...>()
				+ (sizeof...(Fixed) ? "," : "") + "...)->" + TypeName<R>::get();
		check_row(p_class, Row::kClassName, Row::kName, Row::kSignature, signature);
		auto	bind = std::make_unique<VarargMethodBind>();
		bind->function = p_function;
		bind->name = StringName(Row::kName);
		bind->hash = Row::kHash;
		bind->signature = String(Row::kSignature);
		bind->is_vararg = true;
		bind->flags = GDEXTENSION_METHOD_FLAG_NORMAL | GDEXTENSION_METHOD_FLAG_VARARG;
		bind->has_return = !std::is_void_v<R>;
		if constexpr (!std::is_void_v<R>)
			bind->return_info = property_of<R>("");
		// p_fixed_names needs a name for each type in Fixed, as it is indexed by position.
		size_t	i = 0;
		((bind->arguments.push_back(property_of<Fixed>(p_fixed_names[i++]))), ...);
		ClassDB::add_method(p_class, std::move(bind));
	}

	// A record-only setter or getter: the value goes to (or comes from) the
	// object's recorded properties under a property name (Recorder::property).
	template <class V>
	class RecordedSetterBind : public MethodBind
	{
	public:
		// The key of the value in the object's recorded properties. A setter and a getter bound
		// with the same key work on the same value.
		StringName	property;
		void	ptrcall(Object *p_object, const void *const *p_arguments, void *r_return) const override
		{
			p_object->set_recorded(property, to_variant(PtrArg<V>::decode(p_arguments[0])));
		}

	protected:
		Variant	call_checked(Object *p_object, const Variant **p_arguments, int p_count, CallError &r_error) const override
		{
			if (!VariantArg<V>::accepts(*p_arguments[0]))
			{
				r_error = { GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT, 0, static_cast<int32_t>(variant_type_of<V>()) };
				return Variant();
			}
			// The value is converted to V before it is kept, so an integer 1 given to a double
			// setter is recorded as the float 1.0, just as a pointer call would record it.
			p_object->set_recorded(property, to_variant(VariantArg<V>::get(*p_arguments[0])));
			return Variant();
		}
	};

	template <class V>
	class RecordedGetterBind : public MethodBind
	{
	public:
		StringName	property;
		// Handed to get_recorded at each read. It should suit V, because ptrcall converts the
		// answer with VariantArg<V>::get and no accepts check.
		Variant		fallback;
		void	ptrcall(Object *p_object, const void *const *p_arguments, void *r_return) const override
		{
			// Without a return slot there is nothing to do, so the property is not even read.
			if (r_return)
				PtrArg<V>::encode(VariantArg<V>::get(p_object->get_recorded(property, fallback)), r_return);
		}

	protected:
		Variant	call_checked(Object *p_object, const Variant **p_arguments, int p_count, CallError &r_error) const override
		{
			// Answers the variant as it comes from get_recorded, without the conversion to V that
			// ptrcall makes.
			return p_object->get_recorded(property, fallback);
		}
	};

	// No C++ method stands behind this bind, so V is given by the caller and checked against the
	// row as the single argument of a method returning nothing.
	template <class Row, class V>
	void	bind_recorded_setter(ClassInfo *p_class, const char *p_property, const char *p_argument_name)
	{
		const std::string	signature = std::string(Row::kClassName) + "::" + Row::kName + "(" + argument_names<V>() + ")->void";
		check_row(p_class, Row::kClassName, Row::kName, Row::kSignature, signature);
		auto	bind = std::make_unique<RecordedSetterBind<V>>();
		bind->property = StringName(p_property);
		bind->name = StringName(Row::kName);
		bind->hash = Row::kHash;
		bind->signature = String(Row::kSignature);
		bind->arguments.push_back(property_of<V>(p_argument_name));
		ClassDB::add_method(p_class, std::move(bind));
	}

	// As for the setter, V comes from the caller and is checked against the row, here as the
	// return type of a method without arguments.
	template <class Row, class V>
	void	bind_recorded_getter(ClassInfo *p_class, const char *p_property, const Variant &p_fallback)
	{
		const std::string	signature = std::string(Row::kClassName) + "::" + Row::kName + "()->" + TypeName<V>::get();
		check_row(p_class, Row::kClassName, Row::kName, Row::kSignature, signature);
		auto	bind = std::make_unique<RecordedGetterBind<V>>();
		bind->property = StringName(p_property);
		bind->fallback = p_fallback;
		bind->name = StringName(Row::kName);
		bind->hash = Row::kHash;
		bind->signature = String(Row::kSignature);
		bind->flags = GDEXTENSION_METHOD_FLAG_NORMAL | GDEXTENSION_METHOD_FLAG_CONST;
		bind->has_return = true;
		bind->return_info = property_of<V>("");
		ClassDB::add_method(p_class, std::move(bind));
	}

	template <class Row>
	void	add_virtual(ClassInfo *p_class)
	{
		// Only the row's own data is stored. There is no C++ function whose signature could be
		// compared, so agreement with the row rests on the types used at each call_virtual.
		p_class->virtuals.push_back({ StringName(Row::kName), Row::kHash, String(Row::kSignature) });
	}

	void	add_signal(ClassInfo *p_class, const char *p_name, std::vector<PropertyRecord> p_arguments = {});
	// The setter and getter are given by method name, not as pointers.
	void	add_property(ClassInfo *p_class, const PropertyRecord &p_property, const char *p_setter, const char *p_getter);
	void	add_constant(ClassInfo *p_class, const char *p_enum, const char *p_name, int64_t p_value);

	// Calls the extension's implementation of a virtual method, with
	// pointer-call arguments; false (r_return untouched) when it has none.
	template <class Row, class R, class... A>
	bool	call_virtual(Object *p_object, R *r_return, const A &...p_arguments)
	{
		if (!p_object)
			return false;
		// Looked up by name and hash together, for this particular object; an object whose
		// extension does not implement the method ends the call here.
		const GDExtensionClassCallVirtual	function = ClassDB::get_virtual(p_object, StringName(Row::kName), Row::kHash);
		if (!function)
			return false;
		// Holds the converted arguments while the extension reads them. The slot form follows the
		// type passed, not the row: a literal 0 for a float parameter would be stored as int64_t
		// and its bytes read as a double, so pass 0.0.
		std::tuple<typename PtrArg<A>::Storage...>	storage{ PtrArg<A>::store(p_arguments)... };
		// The extra element keeps the array legal when there are no arguments, as C++ has no
		// arrays of size zero.
		const void	*slots[sizeof...(A) + 1] = {};
		// The lambda takes the tuple's elements by reference so that the slots point into storage;
		// copies would be gone before the call.
		std::apply([&](auto &...s) { size_t i = 0; ((slots[i++] = &s), ...); }, storage);
		if constexpr (std::is_void_v<R>)
			function(p_object->get_extension_instance(), slots, nullptr);
		else
		{
			// Value-initialised because the extension is handed a return slot that must already
			// hold a constructed value, such as an empty String or a null pointer.
			typename PtrArg<R>::Storage	result{};
			function(p_object->get_extension_instance(), slots, &result);
			if (r_return)
				*r_return = PtrArg<R>::decode(&result);
		}
		// True means that the implementation ran, even if r_return was null and its result was
		// discarded.
		return true;
	}
}
