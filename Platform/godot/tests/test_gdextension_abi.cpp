// Our GDExtension declarations against the engine's 4.5 interface header.
//
// Both headers are compiled into this unit, ours inside a namespace, and
// every enumerator value, struct size, alignment, field offset and field
// type, and every function type we declare, is compared at compile time: a
// wrong declaration does not build. A text check at run time then reads the
// engine header and makes sure every function the bindings look up is one of
// its 4.5 functions and not a deprecated one.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include <gdextension_interface.h>

#include "header_reader.hpp"

namespace ours
{
#include "godot/gdextension_abi.h"
}

namespace
{
	// Maps a type spelled with our declarations onto the same type spelled
	// with the engine's: our structs and enums become the engine's of the
	// same name, through pointers, const and function types.
	template <class T> struct Engine { using type = T; };
	// The specialisations below call this again on the inner type, so a nested type is taken apart
	// one layer at a time until a named type or a plain one is left.
	template <class T> using EngineT = typename Engine<T>::type;
	// Takes off one pointer, maps what it points to and puts the pointer back. For const
	// ours::GDExtensionPropertyInfo * this rule comes first, then the const one, then the named
	// mapping, which gives const ::GDExtensionPropertyInfo *.
	template <class T> struct Engine<T *> { using type = EngineT<T> *; };
	// Covers both a pointer to const, once the pointer rule has removed the pointer, and a type
	// that is const itself.
	template <class T> struct Engine<const T> { using type = const EngineT<T>; };
	// Maps the return type and each parameter. A callback typedef is a pointer to a function, so
	// it arrives here through the pointer rule, and its parameters may again be pointers to our
	// structs.
	template <class R, class... A> struct Engine<R(A...)> { using type = EngineT<R>(EngineT<A>...); };

// A struct or enum declared in both headers is two different types to the compiler even when the
// layouts agree, so is_same needs this table to pair them. Typedefs of built-in types need no
// entry, since both sides resolve to the same type. A struct or enum used in a compared type but
// left out here maps onto itself, and the comparison then fails to build.
#define QW_ABI_NAMED_TYPES(X)                     \
	X(GDExtensionVariantType)                     \
	X(GDExtensionVariantOperator)                 \
	X(GDExtensionCallErrorType)                   \
	X(GDExtensionInitializationLevel)             \
	X(GDExtensionClassMethodFlags)                \
	X(GDExtensionClassMethodArgumentMetadata)     \
	X(GDExtensionCallError)                       \
	X(GDExtensionInstanceBindingCallbacks)        \
	X(GDExtensionPropertyInfo)                    \
	X(GDExtensionClassCreationInfo4)              \
	X(GDExtensionClassMethodInfo)                 \
	X(GDExtensionCallableCustomInfo2)             \
	X(GDExtensionInitialization)                  \
	X(GDExtensionGodotVersion2)

// Makes one full specialisation for each name in the table, pairing the type in ours with the
// global one. They have to stand before the first use of kSame: specialising Engine for a type
// after it has been instantiated for that type is an error.
#define QW_ABI_MAP(name) template <> struct Engine<ours::name> { using type = ::name; };
	QW_ABI_NAMED_TYPES(QW_ABI_MAP)
#undef QW_ABI_MAP

	template <class Ours, class Theirs> constexpr bool kSame = std::is_same_v<EngineT<Ours>, Theirs>;
}

// ---- Enumerations: every value we name has the engine's value ------------

#define QW_ABI_ENUM(name) static_assert(static_cast<long long>(ours::name) == static_cast<long long>(::name), #name);

// The included list calls this macro once per row, so the define has to come before the include.
// Only the enumerator's suffix is used; the second argument is dropped. Each row becomes a
// static_assert with the full enumerator name as its message. The casts to long long are there
// because the two sides are of different enum types.
#define QW_GODOT_VARIANT_TYPE(m_enum, m_name) QW_ABI_ENUM(GDEXTENSION_VARIANT_TYPE_##m_enum)
#include "godot/variant_types.inc"
// Comparing the end marker as well catches a difference in the number of types, which comparing
// the listed rows alone could miss: a further type in the engine's enum would raise its maximum
// above ours.
QW_ABI_ENUM(GDEXTENSION_VARIANT_TYPE_VARIANT_MAX)
static_assert(ours::GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR4_ARRAY == 38);

// Holds only the suffixes, and takes as X the macro to apply to each. An operator added to our
// header has to be added here too, or its value is not compared.
#define QW_ABI_OPERATORS(X)                                                                        \
	X(EQUAL) X(NOT_EQUAL) X(LESS) X(LESS_EQUAL) X(GREATER) X(GREATER_EQUAL) X(ADD) X(SUBTRACT)     \
	X(MULTIPLY) X(DIVIDE) X(NEGATE) X(POSITIVE) X(MODULE) X(POWER) X(SHIFT_LEFT) X(SHIFT_RIGHT)    \
	X(BIT_AND) X(BIT_OR) X(BIT_XOR) X(BIT_NEGATE) X(AND) X(OR) X(XOR) X(NOT) X(IN) X(MAX)
// Because n stands beside ##, it is pasted as written and not expanded first. A macro named IN or
// MAX from some other header would therefore not alter the enumerator's name.
#define QW_ABI_OPERATOR(n) QW_ABI_ENUM(GDEXTENSION_VARIANT_OP_##n)
// X(LESS), for example, becomes a check that ours::GDEXTENSION_VARIANT_OP_LESS and
// ::GDEXTENSION_VARIANT_OP_LESS have the same number.
QW_ABI_OPERATORS(QW_ABI_OPERATOR)

QW_ABI_ENUM(GDEXTENSION_CALL_OK)
QW_ABI_ENUM(GDEXTENSION_CALL_ERROR_INVALID_METHOD)
QW_ABI_ENUM(GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT)
QW_ABI_ENUM(GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS)
QW_ABI_ENUM(GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS)
QW_ABI_ENUM(GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL)
QW_ABI_ENUM(GDEXTENSION_CALL_ERROR_METHOD_NOT_CONST)

QW_ABI_ENUM(GDEXTENSION_INITIALIZATION_CORE)
QW_ABI_ENUM(GDEXTENSION_INITIALIZATION_SERVERS)
QW_ABI_ENUM(GDEXTENSION_INITIALIZATION_SCENE)
QW_ABI_ENUM(GDEXTENSION_INITIALIZATION_EDITOR)
QW_ABI_ENUM(GDEXTENSION_MAX_INITIALIZATION_LEVEL)

QW_ABI_ENUM(GDEXTENSION_METHOD_FLAG_NORMAL)
QW_ABI_ENUM(GDEXTENSION_METHOD_FLAG_EDITOR)
QW_ABI_ENUM(GDEXTENSION_METHOD_FLAG_CONST)
QW_ABI_ENUM(GDEXTENSION_METHOD_FLAG_VIRTUAL)
QW_ABI_ENUM(GDEXTENSION_METHOD_FLAG_VARARG)
QW_ABI_ENUM(GDEXTENSION_METHOD_FLAG_STATIC)
QW_ABI_ENUM(GDEXTENSION_METHOD_FLAGS_DEFAULT)

#define QW_ABI_METADATA(X)                                                                            \
	X(NONE) X(INT_IS_INT8) X(INT_IS_INT16) X(INT_IS_INT32) X(INT_IS_INT64) X(INT_IS_UINT8)            \
	X(INT_IS_UINT16) X(INT_IS_UINT32) X(INT_IS_UINT64) X(REAL_IS_FLOAT) X(REAL_IS_DOUBLE)            \
	X(INT_IS_CHAR16) X(INT_IS_CHAR32)
#define QW_ABI_METADATUM(n) QW_ABI_ENUM(GDEXTENSION_METHOD_ARGUMENT_METADATA_##n)
QW_ABI_METADATA(QW_ABI_METADATUM)

// ---- Structs: size, alignment, and every field's offset and type ---------

#define QW_ABI_FIELD(S, f)                                                                          \
	static_assert(offsetof(ours::S, f) == offsetof(::S, f), #S "::" #f " offset");                  \
	static_assert(kSame<decltype(ours::S::f), decltype(::S::f)>, #S "::" #f " type");
#define QW_ABI_STRUCT(S, FIELDS)                                                                    \
	static_assert(sizeof(ours::S) == sizeof(::S), #S " size");                                      \
	static_assert(alignof(ours::S) == alignof(::S), #S " alignment");                              \
	FIELDS(S, QW_ABI_FIELD)

#define QW_FIELDS_CALL_ERROR(S, F) F(S, error) F(S, argument) F(S, expected)
QW_ABI_STRUCT(GDExtensionCallError, QW_FIELDS_CALL_ERROR)

#define QW_FIELDS_BINDING(S, F) F(S, create_callback) F(S, free_callback) F(S, reference_callback)
QW_ABI_STRUCT(GDExtensionInstanceBindingCallbacks, QW_FIELDS_BINDING)

#define QW_FIELDS_PROPERTY(S, F) F(S, type) F(S, name) F(S, class_name) F(S, hint) F(S, hint_string) F(S, usage)
QW_ABI_STRUCT(GDExtensionPropertyInfo, QW_FIELDS_PROPERTY)

#define QW_FIELDS_CREATION(S, F)                                                                    \
	F(S, is_virtual) F(S, is_abstract) F(S, is_exposed) F(S, is_runtime) F(S, icon_path)           \
	F(S, set_func) F(S, get_func) F(S, get_property_list_func) F(S, free_property_list_func)       \
	F(S, property_can_revert_func) F(S, property_get_revert_func) F(S, validate_property_func)    \
	F(S, notification_func) F(S, to_string_func) F(S, reference_func) F(S, unreference_func)      \
	F(S, create_instance_func) F(S, free_instance_func) F(S, recreate_instance_func)              \
	F(S, get_virtual_func) F(S, get_virtual_call_data_func) F(S, call_virtual_with_data_func)     \
	F(S, class_userdata)
QW_ABI_STRUCT(GDExtensionClassCreationInfo4, QW_FIELDS_CREATION)
static_assert(kSame<ours::GDExtensionClassCreationInfo5, ::GDExtensionClassCreationInfo5>);

// A field list takes the struct S and a macro F and applies F to each field, so the fields are
// written once and checked twice, for offset and for type. The 13 fields here give 26 assertions,
// and the struct's size and alignment add two more. A field added to the struct has to be added
// here as well: the size check alone would not compare its type.
#define QW_FIELDS_METHOD(S, F)                                                                      \
	F(S, name) F(S, method_userdata) F(S, call_func) F(S, ptrcall_func) F(S, method_flags)         \
	F(S, has_return_value) F(S, return_value_info) F(S, return_value_metadata)                     \
	F(S, argument_count) F(S, arguments_info) F(S, arguments_metadata)                             \
	F(S, default_argument_count) F(S, default_arguments)
// The field list is passed by name and expanded inside QW_ABI_STRUCT with QW_ABI_FIELD as F.
// Offsets are needed besides size and type: if two neighbouring pointer fields such as name and
// method_userdata changed places, the size would stay the same and only their offsets would
// differ. The field types go through kSame, since arguments_info and the function pointers mention
// our own structs.
QW_ABI_STRUCT(GDExtensionClassMethodInfo, QW_FIELDS_METHOD)

#define QW_FIELDS_CALLABLE(S, F)                                                                    \
	F(S, callable_userdata) F(S, token) F(S, object_id) F(S, call_func) F(S, is_valid_func)        \
	F(S, free_func) F(S, hash_func) F(S, equal_func) F(S, less_than_func) F(S, to_string_func)     \
	F(S, get_argument_count_func)
QW_ABI_STRUCT(GDExtensionCallableCustomInfo2, QW_FIELDS_CALLABLE)

#define QW_FIELDS_INIT(S, F) F(S, minimum_initialization_level) F(S, userdata) F(S, initialize) F(S, deinitialize)
QW_ABI_STRUCT(GDExtensionInitialization, QW_FIELDS_INIT)

#define QW_FIELDS_VERSION(S, F)                                                                     \
	F(S, major) F(S, minor) F(S, patch) F(S, hex) F(S, status) F(S, build) F(S, hash)              \
	F(S, timestamp) F(S, string)
QW_ABI_STRUCT(GDExtensionGodotVersion2, QW_FIELDS_VERSION)

// ---- Typedefs: the scalar and pointer ones, and every function type ------

#define QW_ABI_TYPEDEF(name) static_assert(kSame<ours::name, ::name>, #name);

#define QW_ABI_SCALAR_TYPEDEFS(X)                                                                    \
	X(GDExtensionVariantPtr) X(GDExtensionConstVariantPtr) X(GDExtensionUninitializedVariantPtr)    \
	X(GDExtensionStringNamePtr) X(GDExtensionConstStringNamePtr)                                     \
	X(GDExtensionUninitializedStringNamePtr) X(GDExtensionStringPtr) X(GDExtensionConstStringPtr)   \
	X(GDExtensionUninitializedStringPtr) X(GDExtensionObjectPtr) X(GDExtensionConstObjectPtr)       \
	X(GDExtensionUninitializedObjectPtr) X(GDExtensionTypePtr) X(GDExtensionConstTypePtr)           \
	X(GDExtensionUninitializedTypePtr) X(GDExtensionMethodBindPtr) X(GDExtensionInt)                \
	X(GDExtensionBool) X(GDObjectInstanceID) X(GDExtensionRefPtr) X(GDExtensionConstRefPtr)         \
	X(GDExtensionClassInstancePtr) X(GDExtensionClassLibraryPtr)
QW_ABI_SCALAR_TYPEDEFS(QW_ABI_TYPEDEF)

#define QW_ABI_CALLBACK_TYPEDEFS(X)                                                                  \
	X(GDExtensionVariantFromTypeConstructorFunc) X(GDExtensionTypeFromVariantConstructorFunc)       \
	X(GDExtensionPtrOperatorEvaluator) X(GDExtensionPtrBuiltInMethod) X(GDExtensionPtrConstructor)  \
	X(GDExtensionPtrDestructor) X(GDExtensionPtrUtilityFunction)                                     \
	X(GDExtensionInstanceBindingCreateCallback) X(GDExtensionInstanceBindingFreeCallback)           \
	X(GDExtensionInstanceBindingReferenceCallback) X(GDExtensionClassSet) X(GDExtensionClassGet)    \
	X(GDExtensionClassGetPropertyList) X(GDExtensionClassFreePropertyList2)                          \
	X(GDExtensionClassPropertyCanRevert) X(GDExtensionClassPropertyGetRevert)                        \
	X(GDExtensionClassValidateProperty) X(GDExtensionClassNotification2) X(GDExtensionClassToString) \
	X(GDExtensionClassReference) X(GDExtensionClassUnreference) X(GDExtensionClassCallVirtual)       \
	X(GDExtensionClassCreateInstance2) X(GDExtensionClassFreeInstance)                               \
	X(GDExtensionClassRecreateInstance) X(GDExtensionClassGetVirtual2)                               \
	X(GDExtensionClassGetVirtualCallData2) X(GDExtensionClassCallVirtualWithData)                    \
	X(GDExtensionClassMethodCall) X(GDExtensionClassMethodPtrCall) X(GDExtensionCallableCustomCall) \
	X(GDExtensionCallableCustomIsValid) X(GDExtensionCallableCustomFree)                             \
	X(GDExtensionCallableCustomHash) X(GDExtensionCallableCustomEqual)                               \
	X(GDExtensionCallableCustomLessThan) X(GDExtensionCallableCustomToString)                        \
	X(GDExtensionCallableCustomGetArgumentCount) X(GDExtensionInitializeCallback)                    \
	X(GDExtensionDeinitializeCallback) X(GDExtensionInterfaceFunctionPtr)                            \
	X(GDExtensionInterfaceGetProcAddress) X(GDExtensionInitializationFunction)
QW_ABI_CALLBACK_TYPEDEFS(QW_ABI_TYPEDEF)

// Every interface function the bindings look up has the engine's type.
#define QW_GODOT_INTERFACE(name, type) QW_ABI_TYPEDEF(type)
#include "godot/interface_names.inc"

// ---- The text check -------------------------------------------------------

namespace
{
	// Reads the same list as the type checks above, but now each row becomes the function's name
	// as a string and its type is dropped. A function added to the list is thus checked both ways
	// with no edit here.
	const char	*const kLookedUp[] = {
#define QW_GODOT_INTERFACE(name, type) #name,
#include "godot/interface_names.inc"
	};
}

// The static checks compare types, but a function is looked up by a string, which the compiler
// cannot check. This test therefore parses the text of the engine header into a table keyed by
// function name and searches it for each name in kLookedUp.
TEST(GodotAbi, EveryLookedUpNameIsAFunctionOfTheEngineHeaderNotDeprecated)
{
	const auto	functions = godot_test::read_header_functions(QW_GODOT_ENGINE_HEADER);
	// A header that cannot be opened or parsed would give few entries or none. Stopping here
	// reports that once, instead of blaming the first name looked up. The 100 is only a floor, not
	// the number of functions expected.
	ASSERT_GT(functions.size(), 100u) << "could not read " << QW_GODOT_ENGINE_HEADER;
	// The reader itself: a deprecated function is seen as such.
	ASSERT_TRUE(functions.count("classdb_register_extension_class4"));
	EXPECT_TRUE(functions.at("classdb_register_extension_class4").deprecated);
	// Both answers are needed to trust the flag: a reader that marked each function deprecated
	// would pass the check above and fail here, and one that marked none would do the reverse.
	EXPECT_FALSE(functions.at("classdb_register_extension_class5").deprecated);

	// insert gives false in second when the name is already in the set, which is how a name listed
	// twice is found.
	std::set<std::string>	seen;
	for (const char *name : kLookedUp)
	{
		EXPECT_TRUE(seen.insert(name).second) << name << " is listed twice";
		const auto	it = functions.find(name);
		// This is an assertion because the iterator is dereferenced next. It ends the test at the
		// first unknown name, so names after it are not checked in that run; a duplicate or
		// deprecated name lets the loop go on.
		ASSERT_NE(it, functions.end()) << name << " is not a function of the engine header";
		EXPECT_FALSE(it->second.deprecated) << name << " is deprecated in 4.5";
	}
}
