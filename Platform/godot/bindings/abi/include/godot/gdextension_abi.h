/* The part of Godot 4.5's GDExtension C interface that the plug-in uses.
 *
 * These are our own declarations of the engine's ABI: the same names, the
 * same enumerator values and the same struct layouts as the engine's
 * published interface header, limited to what the bindings call. The ABI
 * test (Platform/godot/tests/test_gdextension_abi.cpp) compiles them beside
 * the engine's header and checks every value, size, offset and function
 * type, so a difference fails the build of the tests, never a running game.
 *
 * Only the 4.5 forms of versioned entries appear (classdb_register_extension_class5,
 * classdb_construct_object2, callable_custom_create2,
 * string_new_with_utf8_chars_and_len2, get_godot_version2).
 *
 * Adding an interface function: declare its typedef here, add its row to
 * interface_names.inc, add the typedef to the ABI test's list, and give the
 * stand-in an implementation (Platform/godot/standin/src/interface). */
#ifndef QW_GODOT_GDEXTENSION_ABI_H
#define QW_GODOT_GDEXTENSION_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifndef __cplusplus
/* C++ has char32_t as a keyword, so this typedef is for C alone and would not compile in C++.
   uint32_t gives C the same width, which keeps the String signatures below identical in both
   languages. */
typedef uint32_t char32_t;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Scalars and opaque pointers --------------------------------------- */

/* A pointer type without "Uninitialized" in its name points at a value that
 * is already constructed; one with it points at storage the callee
 * constructs into. */
typedef void *GDExtensionVariantPtr;
/* These aliases are all plain void pointers, so the compiler accepts a String where a Variant is
   expected. Apart from const, only the name tells the caller which kind of value to pass. */
typedef const void *GDExtensionConstVariantPtr;
typedef void *GDExtensionUninitializedVariantPtr;
typedef void *GDExtensionStringNamePtr;
typedef const void *GDExtensionConstStringNamePtr;
typedef void *GDExtensionUninitializedStringNamePtr;
typedef void *GDExtensionStringPtr;
typedef const void *GDExtensionConstStringPtr;
typedef void *GDExtensionUninitializedStringPtr;
typedef void *GDExtensionObjectPtr;
typedef const void *GDExtensionConstObjectPtr;
typedef void *GDExtensionUninitializedObjectPtr;
typedef void *GDExtensionTypePtr;
typedef const void *GDExtensionConstTypePtr;
typedef void *GDExtensionUninitializedTypePtr;
/* An opaque handle: ClassdbGetMethodBind hands it out, and ObjectMethodBindCall and
   ObjectMethodBindPtrcall take it back. No struct is declared for it here. */
typedef const void *GDExtensionMethodBindPtr;
/* Signed and 64 bits wide on every platform. A 32-bit hash widens into it without changing value:
   0xFFFFFFFF arrives as 4294967295, not as -1. */
typedef int64_t GDExtensionInt;
/* One byte with zero for false, instead of the C++ bool, because struct offsets depend on this
   size. */
typedef uint8_t GDExtensionBool;
/* A number rather than a pointer, so it can be kept after the object has died and then be resolved
   through ObjectGetInstanceFromId. A kept GDExtensionObjectPtr would dangle. */
typedef uint64_t GDObjectInstanceID;
/* Points at the reference holder, not at the object in it. RefGetObject and RefSetObject go from
   one to the other. */
typedef void *GDExtensionRefPtr;
typedef const void *GDExtensionConstRefPtr;
/* The extension's own half of an object, as opposed to GDExtensionObjectPtr, the engine's half.
   ObjectSetInstance ties the two together, and the class callbacks below receive this one. */
typedef void *GDExtensionClassInstancePtr;
/* Arrives as p_library in the entry function and is needed again by each class registration call,
   so the entry function has to store it. */
typedef void *GDExtensionClassLibraryPtr;

/* ---- Enumerations ------------------------------------------------------- */

typedef enum {
	/* The numbers double as indexes into kVariantTypeNames in api.hpp, and its macros paste a
	   suffix onto GDEXTENSION_VARIANT_TYPE_ to reach an enumerator. Both the values and the
	   spellings therefore have to stay as they are. */
	GDEXTENSION_VARIANT_TYPE_NIL = 0,
	GDEXTENSION_VARIANT_TYPE_BOOL = 1,
	GDEXTENSION_VARIANT_TYPE_INT = 2,
	GDEXTENSION_VARIANT_TYPE_FLOAT = 3,
	GDEXTENSION_VARIANT_TYPE_STRING = 4,
	GDEXTENSION_VARIANT_TYPE_VECTOR2 = 5,
	GDEXTENSION_VARIANT_TYPE_VECTOR2I = 6,
	GDEXTENSION_VARIANT_TYPE_RECT2 = 7,
	GDEXTENSION_VARIANT_TYPE_RECT2I = 8,
	GDEXTENSION_VARIANT_TYPE_VECTOR3 = 9,
	GDEXTENSION_VARIANT_TYPE_VECTOR3I = 10,
	GDEXTENSION_VARIANT_TYPE_TRANSFORM2D = 11,
	GDEXTENSION_VARIANT_TYPE_VECTOR4 = 12,
	GDEXTENSION_VARIANT_TYPE_VECTOR4I = 13,
	GDEXTENSION_VARIANT_TYPE_PLANE = 14,
	GDEXTENSION_VARIANT_TYPE_QUATERNION = 15,
	GDEXTENSION_VARIANT_TYPE_AABB = 16,
	GDEXTENSION_VARIANT_TYPE_BASIS = 17,
	GDEXTENSION_VARIANT_TYPE_TRANSFORM3D = 18,
	GDEXTENSION_VARIANT_TYPE_PROJECTION = 19,
	GDEXTENSION_VARIANT_TYPE_COLOR = 20,
	GDEXTENSION_VARIANT_TYPE_STRING_NAME = 21,
	GDEXTENSION_VARIANT_TYPE_NODE_PATH = 22,
	GDEXTENSION_VARIANT_TYPE_RID = 23,
	GDEXTENSION_VARIANT_TYPE_OBJECT = 24,
	GDEXTENSION_VARIANT_TYPE_CALLABLE = 25,
	GDEXTENSION_VARIANT_TYPE_SIGNAL = 26,
	GDEXTENSION_VARIANT_TYPE_DICTIONARY = 27,
	GDEXTENSION_VARIANT_TYPE_ARRAY = 28,
	GDEXTENSION_VARIANT_TYPE_PACKED_BYTE_ARRAY = 29,
	GDEXTENSION_VARIANT_TYPE_PACKED_INT32_ARRAY = 30,
	GDEXTENSION_VARIANT_TYPE_PACKED_INT64_ARRAY = 31,
	GDEXTENSION_VARIANT_TYPE_PACKED_FLOAT32_ARRAY = 32,
	GDEXTENSION_VARIANT_TYPE_PACKED_FLOAT64_ARRAY = 33,
	GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY = 34,
	GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY = 35,
	GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR3_ARRAY = 36,
	GDEXTENSION_VARIANT_TYPE_PACKED_COLOR_ARRAY = 37,
	GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR4_ARRAY = 38,
	/* A count, not a type. It sizes the name table and is the exclusive bound in
	   variant_type_name: 38 still finds a name, 39 gives the empty string. */
	GDEXTENSION_VARIANT_TYPE_VARIANT_MAX = 39
} GDExtensionVariantType;

typedef enum {
	GDEXTENSION_VARIANT_OP_EQUAL = 0,
	GDEXTENSION_VARIANT_OP_NOT_EQUAL = 1,
	GDEXTENSION_VARIANT_OP_LESS = 2,
	GDEXTENSION_VARIANT_OP_LESS_EQUAL = 3,
	GDEXTENSION_VARIANT_OP_GREATER = 4,
	GDEXTENSION_VARIANT_OP_GREATER_EQUAL = 5,
	GDEXTENSION_VARIANT_OP_ADD = 6,
	GDEXTENSION_VARIANT_OP_SUBTRACT = 7,
	GDEXTENSION_VARIANT_OP_MULTIPLY = 8,
	GDEXTENSION_VARIANT_OP_DIVIDE = 9,
	/* A unary operator, like POSITIVE, BIT_NEGATE and NOT. The evaluator lookup still asks for two
	   operand types, and the right one is then given as NIL. */
	GDEXTENSION_VARIANT_OP_NEGATE = 10,
	GDEXTENSION_VARIANT_OP_POSITIVE = 11,
	/* The remainder operator, written % in scripts. */
	GDEXTENSION_VARIANT_OP_MODULE = 12,
	GDEXTENSION_VARIANT_OP_POWER = 13,
	GDEXTENSION_VARIANT_OP_SHIFT_LEFT = 14,
	GDEXTENSION_VARIANT_OP_SHIFT_RIGHT = 15,
	GDEXTENSION_VARIANT_OP_BIT_AND = 16,
	GDEXTENSION_VARIANT_OP_BIT_OR = 17,
	GDEXTENSION_VARIANT_OP_BIT_XOR = 18,
	GDEXTENSION_VARIANT_OP_BIT_NEGATE = 19,
	GDEXTENSION_VARIANT_OP_AND = 20,
	GDEXTENSION_VARIANT_OP_OR = 21,
	GDEXTENSION_VARIANT_OP_XOR = 22,
	GDEXTENSION_VARIANT_OP_NOT = 23,
	GDEXTENSION_VARIANT_OP_IN = 24,
	/* One past the last operator, so valid values run from 0 to 24. */
	GDEXTENSION_VARIANT_OP_MAX = 25
} GDExtensionVariantOperator;

typedef enum {
	/* Zero, so a zero-filled GDExtensionCallError reads as success. */
	GDEXTENSION_CALL_OK = 0,
	GDEXTENSION_CALL_ERROR_INVALID_METHOD = 1,
	GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT = 2,
	GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS = 3,
	GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS = 4,
	GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL = 5,
	GDEXTENSION_CALL_ERROR_METHOD_NOT_CONST = 6
} GDExtensionCallErrorType;

typedef enum {
	/* The engine brings the levels up in ascending order and takes them down in descending order:
	   0, 1, 2, 3, then 3, 2, 1, 0. A class can thus rely on what a lower level set up, both at
	   start and at shutdown. */
	GDEXTENSION_INITIALIZATION_CORE = 0,
	GDEXTENSION_INITIALIZATION_SERVERS = 1,
	GDEXTENSION_INITIALIZATION_SCENE = 2,
	GDEXTENSION_INITIALIZATION_EDITOR = 3,
	GDEXTENSION_MAX_INITIALIZATION_LEVEL = 4
} GDExtensionInitializationLevel;

typedef enum {
	/* Each flag is its own bit, to be joined with OR: a normal const method is 1 | 4 = 5, a normal
	   static one 1 | 32 = 33. Such sums are not enumerators, which is why method_flags is a
	   uint32_t. */
	GDEXTENSION_METHOD_FLAG_NORMAL = 1,
	GDEXTENSION_METHOD_FLAG_EDITOR = 2,
	GDEXTENSION_METHOD_FLAG_CONST = 4,
	GDEXTENSION_METHOD_FLAG_VIRTUAL = 8,
	GDEXTENSION_METHOD_FLAG_VARARG = 16,
	/* A static method is called without an object, so its call functions must not rely on
	   p_instance. */
	GDEXTENSION_METHOD_FLAG_STATIC = 32,
	GDEXTENSION_METHOD_FLAGS_DEFAULT = GDEXTENSION_METHOD_FLAG_NORMAL
} GDExtensionClassMethodFlags;

typedef enum {
	/* A Variant knows only INT and FLOAT; the metadata adds the width that the native signature
	   had. An int32_t argument is described by type INT (2) together with INT_IS_INT32 (3). */
	GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE = 0,
	GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_INT8 = 1,
	GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_INT16 = 2,
	GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_INT32 = 3,
	GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_INT64 = 4,
	GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_UINT8 = 5,
	GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_UINT16 = 6,
	GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_UINT32 = 7,
	GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_UINT64 = 8,
	GDEXTENSION_METHOD_ARGUMENT_METADATA_REAL_IS_FLOAT = 9,
	GDEXTENSION_METHOD_ARGUMENT_METADATA_REAL_IS_DOUBLE = 10,
	/* The character widths come after the two REAL values, so the integer kinds are 1 to 8 and 11
	   to 12. A single range test over the integers would either miss these or take in 9 and 10. */
	GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_CHAR16 = 11,
	GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_CHAR32 = 12
} GDExtensionClassMethodArgumentMetadata;

/* ---- Calls -------------------------------------------------------------- */

typedef struct {
	GDExtensionCallErrorType error;
	/* Matters only when error is not OK. For INVALID_ARGUMENT it is the zero-based position of the
	   argument that was refused. */
	int32_t argument;
	/* Read according to error: a GDExtensionVariantType for INVALID_ARGUMENT, an argument count
	   for the two count errors. */
	int32_t expected;
} GDExtensionCallError;

/* Built-in value plumbing, handed out by the variant_get_ptr_* functions. */
typedef void (*GDExtensionVariantFromTypeConstructorFunc)(GDExtensionUninitializedVariantPtr, GDExtensionTypePtr);
/* The reverse direction of the typedef above. It constructs the result, so the storage must not
   already hold a live value, and the caller owns what is there afterwards. */
typedef void (*GDExtensionTypeFromVariantConstructorFunc)(GDExtensionUninitializedTypePtr, GDExtensionVariantPtr);
/* r_result lacks "Uninitialized", so it must already be constructed. Joining two Strings, for
   example, needs a third, empty String ready to receive the result. */
typedef void (*GDExtensionPtrOperatorEvaluator)(GDExtensionConstTypePtr p_left, GDExtensionConstTypePtr p_right, GDExtensionTypePtr r_result);
/* p_args is an array of pointers, one to each typed value, not an array of values. The result goes
   to r_return, after the arguments. */
typedef void (*GDExtensionPtrBuiltInMethod)(GDExtensionTypePtr p_base, const GDExtensionConstTypePtr *p_args, GDExtensionTypePtr r_return, int p_argument_count);
/* Takes no count: the index given to VariantGetPtrConstructor fixes the signature, and with it how
   many entries of p_args are read. Too short an array is read past its end. */
typedef void (*GDExtensionPtrConstructor)(GDExtensionUninitializedTypePtr p_base, const GDExtensionConstTypePtr *p_args);
/* Ends the life of a value but does not release the storage it sits in. Types that own nothing,
   such as INT or VECTOR2, have no destructor, and the lookup gives null for them. */
typedef void (*GDExtensionPtrDestructor)(GDExtensionTypePtr p_base);
/* There is no base value, and the result comes first, unlike in GDExtensionPtrBuiltInMethod. The
   argument orders of the two are not interchangeable. */
typedef void (*GDExtensionPtrUtilityFunction)(GDExtensionTypePtr r_return, const GDExtensionConstTypePtr *p_args, int p_argument_count);

/* ---- Instance bindings -------------------------------------------------- */

typedef void *(*GDExtensionInstanceBindingCreateCallback)(void *p_token, void *p_instance);
/* Releases what the create callback returned. The token is the one the binding was made under,
   which lets several libraries attach their own binding to one object. */
typedef void (*GDExtensionInstanceBindingFreeCallback)(void *p_token, void *p_instance, void *p_binding);
/* p_reference is nonzero when a reference is taken and zero when one is dropped. On a drop, the
   result tells the engine whether the object may die. */
typedef GDExtensionBool (*GDExtensionInstanceBindingReferenceCallback)(void *p_token, void *p_binding, GDExtensionBool p_reference);

typedef struct {
	/* Runs from ObjectGetInstanceBinding when the object has no binding for the token yet; later
	   calls get the stored one back. */
	GDExtensionInstanceBindingCreateCallback create_callback;
	GDExtensionInstanceBindingFreeCallback free_callback;
	GDExtensionInstanceBindingReferenceCallback reference_callback;
} GDExtensionInstanceBindingCallbacks;

/* ---- Extension classes -------------------------------------------------- */

typedef struct {
	GDExtensionVariantType type;
	/* The record holds pointers to a StringName, not the StringName itself. Whoever fills the
	   record has to keep the names and the hint string alive for as long as it is read. */
	GDExtensionStringNamePtr name;
	/* Names the class when type is OBJECT, since the type alone does not say which class is meant. */
	GDExtensionStringNamePtr class_name;
	uint32_t hint; /* a PropertyHint value */
	GDExtensionStringPtr hint_string;
	uint32_t usage; /* PropertyUsageFlags bits */
} GDExtensionPropertyInfo;

/* The result says whether the instance knew p_name. Returning zero lets the engine go on looking
   elsewhere, so an unknown name must not be reported as handled. */
typedef GDExtensionBool (*GDExtensionClassSet)(GDExtensionClassInstancePtr p_instance, GDExtensionConstStringNamePtr p_name, GDExtensionConstVariantPtr p_value);
/* r_ret is an already constructed Variant: assign to it. Constructing over it would lose whatever
   it holds. */
typedef GDExtensionBool (*GDExtensionClassGet)(GDExtensionClassInstancePtr p_instance, GDExtensionConstStringNamePtr p_name, GDExtensionVariantPtr r_ret);
/* The array stays the extension's property while the engine reads it, and comes back through the
   free callback. r_count has to be written for an empty list too. */
typedef const GDExtensionPropertyInfo *(*GDExtensionClassGetPropertyList)(GDExtensionClassInstancePtr p_instance, uint32_t *r_count);
/* Gets the count back along with the list, so the names inside each record can be destroyed before
   the array itself goes. */
typedef void (*GDExtensionClassFreePropertyList2)(GDExtensionClassInstancePtr p_instance, const GDExtensionPropertyInfo *p_list, uint32_t p_count);
typedef GDExtensionBool (*GDExtensionClassPropertyCanRevert)(GDExtensionClassInstancePtr p_instance, GDExtensionConstStringNamePtr p_name);
typedef GDExtensionBool (*GDExtensionClassPropertyGetRevert)(GDExtensionClassInstancePtr p_instance, GDExtensionConstStringNamePtr p_name, GDExtensionVariantPtr r_ret);
/* The record is not const: the callback changes it in place, for instance to alter the usage bits
   of one property. */
typedef GDExtensionBool (*GDExtensionClassValidateProperty)(GDExtensionClassInstancePtr p_instance, GDExtensionPropertyInfo *p_property);
/* p_reversed gives the direction through the class hierarchy: zero runs from base to derived,
   nonzero from derived to base, as destruction needs. */
typedef void (*GDExtensionClassNotification2)(GDExtensionClassInstancePtr p_instance, int32_t p_what, GDExtensionBool p_reversed);
/* p_out counts only when the callback sets r_is_valid to nonzero; otherwise the engine uses its
   own text for the object. */
typedef void (*GDExtensionClassToString)(GDExtensionClassInstancePtr p_instance, GDExtensionBool *r_is_valid, GDExtensionStringPtr p_out);
typedef void (*GDExtensionClassReference)(GDExtensionClassInstancePtr p_instance);
typedef void (*GDExtensionClassUnreference)(GDExtensionClassInstancePtr p_instance);
/* Neither a count nor an error comes with the call, so the callee must know the exact signature of
   the virtual it implements. */
typedef void (*GDExtensionClassCallVirtual)(GDExtensionClassInstancePtr p_instance, const GDExtensionConstTypePtr *p_args, GDExtensionTypePtr r_ret);
/* Returns the engine's object, not the extension's instance. The usual order is to construct the
   parent with ClassdbConstructObject2, create the instance, tie them with ObjectSetInstance, and
   only then send the post-initialize notification if p_notify_postinitialize asks for it. */
typedef GDExtensionObjectPtr (*GDExtensionClassCreateInstance2)(void *p_class_userdata, GDExtensionBool p_notify_postinitialize);
/* Frees the extension's half only. The engine is already destroying its own object at this point,
   so ObjectDestroy has no place here. */
typedef void (*GDExtensionClassFreeInstance)(void *p_class_userdata, GDExtensionClassInstancePtr p_instance);
/* Used when a library is reloaded: the engine's object already exists, so only a new instance is
   made for it and returned. */
typedef GDExtensionClassInstancePtr (*GDExtensionClassRecreateInstance)(void *p_class_userdata, GDExtensionObjectPtr p_object);
/* Looks a virtual up without calling it; null means that the class does not override it. p_hash
   identifies the signature the engine will call with. */
typedef GDExtensionClassCallVirtual (*GDExtensionClassGetVirtual2)(void *p_class_userdata, GDExtensionConstStringNamePtr p_name, uint32_t p_hash);
/* The alternative to the lookup above: it returns data instead of a function, and that pointer
   later arrives as p_virtual_call_userdata in GDExtensionClassCallVirtualWithData. */
typedef void *(*GDExtensionClassGetVirtualCallData2)(void *p_class_userdata, GDExtensionConstStringNamePtr p_name, uint32_t p_hash);
typedef void (*GDExtensionClassCallVirtualWithData)(GDExtensionClassInstancePtr p_instance, GDExtensionConstStringNamePtr p_name, void *p_virtual_call_userdata, const GDExtensionConstTypePtr *p_args, GDExtensionTypePtr r_ret);

/* The class record of 4.4, which 4.5 names ...Info5. */
typedef struct {
	/* Field order is part of the ABI. The four one-byte flags fill offsets 0 to 3, and on a 64-bit
	   target padding follows until icon_path at offset 8. */
	GDExtensionBool is_virtual;
	GDExtensionBool is_abstract;
	GDExtensionBool is_exposed;
	/* Instances of a runtime class are replaced by placeholders in the editor, so its code runs
	   only in the game. */
	GDExtensionBool is_runtime;
	GDExtensionConstStringPtr icon_path;
	GDExtensionClassSet set_func;
	GDExtensionClassGet get_func;
	/* Goes together with free_property_list_func: a list handed out here is given back there. */
	GDExtensionClassGetPropertyList get_property_list_func;
	GDExtensionClassFreePropertyList2 free_property_list_func;
	GDExtensionClassPropertyCanRevert property_can_revert_func;
	GDExtensionClassPropertyGetRevert property_get_revert_func;
	GDExtensionClassValidateProperty validate_property_func;
	GDExtensionClassNotification2 notification_func;
	GDExtensionClassToString to_string_func;
	GDExtensionClassReference reference_func;
	GDExtensionClassUnreference unreference_func;
	GDExtensionClassCreateInstance2 create_instance_func;
	GDExtensionClassFreeInstance free_instance_func;
	GDExtensionClassRecreateInstance recreate_instance_func;
	GDExtensionClassGetVirtual2 get_virtual_func;
	/* Works as a pair with call_virtual_with_data_func, which receives the pointer this one
	   returned. get_virtual_func is the other way to supply virtuals. */
	GDExtensionClassGetVirtualCallData2 get_virtual_call_data_func;
	GDExtensionClassCallVirtualWithData call_virtual_with_data_func;
	/* Returned as p_class_userdata to the create, free, recreate and virtual lookup callbacks,
	   which lets one set of functions serve several classes. What it points at has to outlive the
	   registration. */
	void *class_userdata;
} GDExtensionClassCreationInfo4;

/* An alias, not a second struct, so a record filled under either name goes to
   ClassdbRegisterExtensionClass5 without conversion. */
typedef GDExtensionClassCreationInfo4 GDExtensionClassCreationInfo5;

/* ---- Methods ------------------------------------------------------------ */

typedef void (*GDExtensionClassMethodCall)(void *method_userdata, GDExtensionClassInstancePtr p_instance, const GDExtensionConstVariantPtr *p_args, GDExtensionInt p_argument_count, GDExtensionVariantPtr r_return, GDExtensionCallError *r_error);
/* The typed path, with no count and no way to report an error: the arguments must already match
   the signature. The Variant path above has to check count and types itself and answer through
   r_error. */
typedef void (*GDExtensionClassMethodPtrCall)(void *method_userdata, GDExtensionClassInstancePtr p_instance, const GDExtensionConstTypePtr *p_args, GDExtensionTypePtr r_ret);

typedef struct {
	GDExtensionStringNamePtr name;
	/* Handed back as the first argument of both call functions, so one generic function can serve
	   many methods. It must stay valid while the method is registered. */
	void *method_userdata;
	GDExtensionClassMethodCall call_func;
	GDExtensionClassMethodPtrCall ptrcall_func;
	uint32_t method_flags; /* GDExtensionClassMethodFlags bits */
	/* return_value_info and return_value_metadata count only when has_return_value. */
	GDExtensionBool has_return_value;
	GDExtensionPropertyInfo *return_value_info;
	GDExtensionClassMethodArgumentMetadata return_value_metadata;
	/* The length of both arguments_info and arguments_metadata; entry i of each describes argument
	   i. */
	uint32_t argument_count;
	GDExtensionPropertyInfo *arguments_info;
	GDExtensionClassMethodArgumentMetadata *arguments_metadata;
	/* The defaults of the last default_argument_count arguments. */
	uint32_t default_argument_count;
	/* Aligned to the end of the argument list. With argument_count 4 and default_argument_count 2,
	   entry 0 belongs to argument 2 and entry 1 to argument 3. */
	GDExtensionVariantPtr *default_arguments;
} GDExtensionClassMethodInfo;

/* ---- Custom callables --------------------------------------------------- */

typedef void (*GDExtensionCallableCustomCall)(void *callable_userdata, const GDExtensionConstVariantPtr *p_args, GDExtensionInt p_argument_count, GDExtensionVariantPtr r_return, GDExtensionCallError *r_error);
typedef GDExtensionBool (*GDExtensionCallableCustomIsValid)(void *callable_userdata);
/* The place to release callable_userdata, as no other callback in the record gives it up. */
typedef void (*GDExtensionCallableCustomFree)(void *callable_userdata);
typedef uint32_t (*GDExtensionCallableCustomHash)(void *callable_userdata);
/* Has to agree with the hash callback: two callables that compare equal must hash alike, or
   lookups keyed by a callable miss. */
typedef GDExtensionBool (*GDExtensionCallableCustomEqual)(void *callable_userdata_a, void *callable_userdata_b);
typedef GDExtensionBool (*GDExtensionCallableCustomLessThan)(void *callable_userdata_a, void *callable_userdata_b);
typedef void (*GDExtensionCallableCustomToString)(void *callable_userdata, GDExtensionBool *r_is_valid, GDExtensionStringPtr r_out);
/* r_is_valid separates a true count of 0 from a count that is not known. */
typedef GDExtensionInt (*GDExtensionCallableCustomGetArgumentCount)(void *callable_userdata, GDExtensionBool *r_is_valid);

typedef struct {
	/* Passed to each callback below. CallableCustomGetUserData also gives it back, provided that
	   the caller presents the same token. */
	void *callable_userdata;
	void *token; /* identifies the library that made the callable */
	GDObjectInstanceID object_id; /* the object the callable belongs to, 0 for none */
	GDExtensionCallableCustomCall call_func;
	GDExtensionCallableCustomIsValid is_valid_func;
	GDExtensionCallableCustomFree free_func;
	GDExtensionCallableCustomHash hash_func;
	GDExtensionCallableCustomEqual equal_func;
	GDExtensionCallableCustomLessThan less_than_func;
	GDExtensionCallableCustomToString to_string_func;
	GDExtensionCallableCustomGetArgumentCount get_argument_count_func;
} GDExtensionCallableCustomInfo2;

/* ---- Entry -------------------------------------------------------------- */

typedef void (*GDExtensionInitializeCallback)(void *p_userdata, GDExtensionInitializationLevel p_level);
/* Mirrors the initialize callback and should undo, for p_level, what was done there. Both
   callbacks serve several levels, so each has to test p_level before acting. */
typedef void (*GDExtensionDeinitializeCallback)(void *p_userdata, GDExtensionInitializationLevel p_level);

typedef struct {
	/* The entry function fills this record through r_initialization; the callbacks run later,
	   after it has returned. */
	GDExtensionInitializationLevel minimum_initialization_level;
	void *userdata;
	GDExtensionInitializeCallback initialize;
	GDExtensionDeinitializeCallback deinitialize;
} GDExtensionInitialization;

typedef void (*GDExtensionInterfaceFunctionPtr)(void);
/* The lookup goes by text, so the compiler cannot tell whether a name and a typedef belong
   together. An unknown name gives null, which has to be checked before the call. */
typedef GDExtensionInterfaceFunctionPtr (*GDExtensionInterfaceGetProcAddress)(const char *p_function_name);

/* The library's entry symbol, named by "entry_symbol" in its .gdextension file. */
typedef GDExtensionBool (*GDExtensionInitializationFunction)(GDExtensionInterfaceGetProcAddress p_get_proc_address, GDExtensionClassLibraryPtr p_library, GDExtensionInitialization *r_initialization);

typedef struct {
	uint32_t major;
	uint32_t minor;
	uint32_t patch;
	/* Lets versions be compared as one integer: 4.5.1 is 0x040501, above 4.5.0 and below 4.6.0 at
	   0x040600. */
	uint32_t hex; /* one byte per number: 4.5.0 is 0x040500 */
	const char *status;
	const char *build;
	const char *hash;
	uint64_t timestamp;
	const char *string;
} GDExtensionGodotVersion2;

/* ---- Interface functions (looked up by the names of interface_names.inc) */

/* Version, memory, errors. */
typedef void (*GDExtensionInterfaceGetGodotVersion2)(GDExtensionGodotVersion2 *r_godot_version);
typedef void *(*GDExtensionInterfaceMemAlloc)(size_t p_bytes);
/* The block may move, so only the returned pointer is valid afterwards. */
typedef void *(*GDExtensionInterfaceMemRealloc)(void *p_ptr, size_t p_bytes);
/* Takes blocks from MemAlloc and MemRealloc. Memory from malloc or new belongs to another
   allocator and must not come here. */
typedef void (*GDExtensionInterfaceMemFree)(void *p_ptr);
typedef void (*GDExtensionInterfacePrintError)(const char *p_description, const char *p_function, const char *p_file, int32_t p_line, GDExtensionBool p_editor_notify);
typedef void (*GDExtensionInterfacePrintErrorWithMessage)(const char *p_description, const char *p_message, const char *p_function, const char *p_file, int32_t p_line, GDExtensionBool p_editor_notify);
typedef void (*GDExtensionInterfacePrintWarning)(const char *p_description, const char *p_function, const char *p_file, int32_t p_line, GDExtensionBool p_editor_notify);
typedef void (*GDExtensionInterfacePrintWarningWithMessage)(const char *p_description, const char *p_message, const char *p_function, const char *p_file, int32_t p_line, GDExtensionBool p_editor_notify);

/* Variant. */
typedef void (*GDExtensionInterfaceVariantNewCopy)(GDExtensionUninitializedVariantPtr r_dest, GDExtensionConstVariantPtr p_src);
/* Even a Nil Variant has to be constructed before it is used as one; raw storage is not a Variant
   yet. */
typedef void (*GDExtensionInterfaceVariantNewNil)(GDExtensionUninitializedVariantPtr r_dest);
/* Leaves the storage uninitialized, so it must be constructed again before reuse and must not be
   destroyed twice. */
typedef void (*GDExtensionInterfaceVariantDestroy)(GDExtensionVariantPtr p_self);
/* r_return is raw storage that the call constructs into. Passing a live Variant would leak its
   content, and the caller destroys the result. */
typedef void (*GDExtensionInterfaceVariantCall)(GDExtensionVariantPtr p_self, GDExtensionConstStringNamePtr p_method, const GDExtensionConstVariantPtr *p_args, GDExtensionInt p_argument_count, GDExtensionUninitializedVariantPtr r_return, GDExtensionCallError *r_error);
/* r_valid reports whether the operator exists for the two operand types; check it before using the
   result. */
typedef void (*GDExtensionInterfaceVariantEvaluate)(GDExtensionVariantOperator p_op, GDExtensionConstVariantPtr p_a, GDExtensionConstVariantPtr p_b, GDExtensionUninitializedVariantPtr r_return, GDExtensionBool *r_valid);
typedef GDExtensionInt (*GDExtensionInterfaceVariantHash)(GDExtensionConstVariantPtr p_self);
typedef GDExtensionBool (*GDExtensionInterfaceVariantBooleanize)(GDExtensionConstVariantPtr p_self);
typedef void (*GDExtensionInterfaceVariantStringify)(GDExtensionConstVariantPtr p_self, GDExtensionStringPtr r_ret);
typedef GDExtensionVariantType (*GDExtensionInterfaceVariantGetType)(GDExtensionConstVariantPtr p_self);
typedef GDExtensionVariantFromTypeConstructorFunc (*GDExtensionInterfaceGetVariantFromTypeConstructor)(GDExtensionVariantType p_type);
typedef GDExtensionTypeFromVariantConstructorFunc (*GDExtensionInterfaceGetVariantToTypeConstructor)(GDExtensionVariantType p_type);
/* The evaluator fits exactly this operator and pair of types, so it can be looked up once and
   kept, but not reused for other operands. */
typedef GDExtensionPtrOperatorEvaluator (*GDExtensionInterfaceVariantGetPtrOperatorEvaluator)(GDExtensionVariantOperator p_operator, GDExtensionVariantType p_type_a, GDExtensionVariantType p_type_b);
/* p_method and p_hash correspond to kName and kHash of a built-in row in api.hpp. A hash that does
   not match the engine's gives no function. */
typedef GDExtensionPtrBuiltInMethod (*GDExtensionInterfaceVariantGetPtrBuiltinMethod)(GDExtensionVariantType p_type, GDExtensionConstStringNamePtr p_method, GDExtensionInt p_hash);
/* p_constructor is the position among the type's constructors, which api.hpp carries as kIndex. */
typedef GDExtensionPtrConstructor (*GDExtensionInterfaceVariantGetPtrConstructor)(GDExtensionVariantType p_type, int32_t p_constructor);
typedef GDExtensionPtrDestructor (*GDExtensionInterfaceVariantGetPtrDestructor)(GDExtensionVariantType p_type);
typedef GDExtensionPtrUtilityFunction (*GDExtensionInterfaceVariantGetPtrUtilityFunction)(GDExtensionConstStringNamePtr p_function, GDExtensionInt p_hash);

/* String and StringName. */
typedef void (*GDExtensionInterfaceStringNewWithLatin1Chars)(GDExtensionUninitializedStringPtr r_dest, const char *p_contents);
typedef void (*GDExtensionInterfaceStringNewWithUtf8Chars)(GDExtensionUninitializedStringPtr r_dest, const char *p_contents);
/* Takes a length, so the text need not end in a zero byte, unlike in the two functions above. */
typedef void (*GDExtensionInterfaceStringNewWithLatin1CharsAndLen)(GDExtensionUninitializedStringPtr r_dest, const char *p_contents, GDExtensionInt p_size);
/* Unlike the Latin-1 form, this one returns an error code, because bytes can fail to be valid
   UTF-8. */
typedef GDExtensionInt (*GDExtensionInterfaceStringNewWithUtf8CharsAndLen2)(GDExtensionUninitializedStringPtr r_dest, const char *p_contents, GDExtensionInt p_size);
/* Returns the length of the whole text in bytes and adds no terminator. A caller can measure first
   with a null buffer, then allocate one byte more and write the zero itself. */
typedef GDExtensionInt (*GDExtensionInterfaceStringToUtf8Chars)(GDExtensionConstStringPtr p_self, char *r_text, GDExtensionInt p_max_write_length);
/* The pointer leads into the String's own buffer and is good only until the String changes or
   dies. */
typedef char32_t *(*GDExtensionInterfaceStringOperatorIndex)(GDExtensionStringPtr p_self, GDExtensionInt p_index);
typedef const char32_t *(*GDExtensionInterfaceStringOperatorIndexConst)(GDExtensionConstStringPtr p_self, GDExtensionInt p_index);
typedef void (*GDExtensionInterfaceStringOperatorPlusEqString)(GDExtensionStringPtr p_self, GDExtensionConstStringPtr p_b);
typedef void (*GDExtensionInterfaceStringOperatorPlusEqChar)(GDExtensionStringPtr p_self, char32_t p_b);
/* A nonzero p_is_static promises that p_contents lives as long as the program, as a literal does;
   the engine may then keep the pointer instead of copying the text. */
typedef void (*GDExtensionInterfaceStringNameNewWithLatin1Chars)(GDExtensionUninitializedStringNamePtr r_dest, const char *p_contents, GDExtensionBool p_is_static);
typedef void (*GDExtensionInterfaceStringNameNewWithUtf8CharsAndLen)(GDExtensionUninitializedStringNamePtr r_dest, const char *p_contents, GDExtensionInt p_size);

/* Packed arrays, Array and Dictionary element access. */
typedef uint8_t *(*GDExtensionInterfacePackedByteArrayOperatorIndex)(GDExtensionTypePtr p_self, GDExtensionInt p_index);
/* Reads without detaching shared data, whereas the writable form first makes the array's buffer
   its own. The elements are contiguous, so the address of element 0 serves the whole array, but an
   empty array has no element 0. */
typedef const uint8_t *(*GDExtensionInterfacePackedByteArrayOperatorIndexConst)(GDExtensionConstTypePtr p_self, GDExtensionInt p_index);
typedef int32_t *(*GDExtensionInterfacePackedInt32ArrayOperatorIndex)(GDExtensionTypePtr p_self, GDExtensionInt p_index);
typedef const int32_t *(*GDExtensionInterfacePackedInt32ArrayOperatorIndexConst)(GDExtensionConstTypePtr p_self, GDExtensionInt p_index);
typedef int64_t *(*GDExtensionInterfacePackedInt64ArrayOperatorIndex)(GDExtensionTypePtr p_self, GDExtensionInt p_index);
typedef const int64_t *(*GDExtensionInterfacePackedInt64ArrayOperatorIndexConst)(GDExtensionConstTypePtr p_self, GDExtensionInt p_index);
typedef float *(*GDExtensionInterfacePackedFloat32ArrayOperatorIndex)(GDExtensionTypePtr p_self, GDExtensionInt p_index);
typedef const float *(*GDExtensionInterfacePackedFloat32ArrayOperatorIndexConst)(GDExtensionConstTypePtr p_self, GDExtensionInt p_index);
typedef double *(*GDExtensionInterfacePackedFloat64ArrayOperatorIndex)(GDExtensionTypePtr p_self, GDExtensionInt p_index);
typedef const double *(*GDExtensionInterfacePackedFloat64ArrayOperatorIndexConst)(GDExtensionConstTypePtr p_self, GDExtensionInt p_index);
typedef GDExtensionStringPtr (*GDExtensionInterfacePackedStringArrayOperatorIndex)(GDExtensionTypePtr p_self, GDExtensionInt p_index);
/* The result is not const although the array is. Treat it as read-only: writing through it would
   bypass copy-on-write and show up in other arrays that share the buffer. */
typedef GDExtensionStringPtr (*GDExtensionInterfacePackedStringArrayOperatorIndexConst)(GDExtensionConstTypePtr p_self, GDExtensionInt p_index);
typedef GDExtensionTypePtr (*GDExtensionInterfacePackedVector2ArrayOperatorIndex)(GDExtensionTypePtr p_self, GDExtensionInt p_index);
typedef GDExtensionTypePtr (*GDExtensionInterfacePackedVector2ArrayOperatorIndexConst)(GDExtensionConstTypePtr p_self, GDExtensionInt p_index);
typedef GDExtensionTypePtr (*GDExtensionInterfacePackedVector3ArrayOperatorIndex)(GDExtensionTypePtr p_self, GDExtensionInt p_index);
typedef GDExtensionTypePtr (*GDExtensionInterfacePackedVector3ArrayOperatorIndexConst)(GDExtensionConstTypePtr p_self, GDExtensionInt p_index);
typedef GDExtensionTypePtr (*GDExtensionInterfacePackedVector4ArrayOperatorIndex)(GDExtensionTypePtr p_self, GDExtensionInt p_index);
typedef GDExtensionTypePtr (*GDExtensionInterfacePackedVector4ArrayOperatorIndexConst)(GDExtensionConstTypePtr p_self, GDExtensionInt p_index);
typedef GDExtensionTypePtr (*GDExtensionInterfacePackedColorArrayOperatorIndex)(GDExtensionTypePtr p_self, GDExtensionInt p_index);
typedef GDExtensionTypePtr (*GDExtensionInterfacePackedColorArrayOperatorIndexConst)(GDExtensionConstTypePtr p_self, GDExtensionInt p_index);
typedef GDExtensionVariantPtr (*GDExtensionInterfaceArrayOperatorIndex)(GDExtensionTypePtr p_self, GDExtensionInt p_index);
typedef GDExtensionVariantPtr (*GDExtensionInterfaceArrayOperatorIndexConst)(GDExtensionConstTypePtr p_self, GDExtensionInt p_index);
/* The array must be empty when it is typed. p_class_name and p_script narrow the element type
   further when p_type is OBJECT. */
typedef void (*GDExtensionInterfaceArraySetTyped)(GDExtensionTypePtr p_self, GDExtensionVariantType p_type, GDExtensionConstStringNamePtr p_class_name, GDExtensionConstVariantPtr p_script);
/* Asking for a missing key adds it, so this form is not suited to testing whether a key exists. */
typedef GDExtensionVariantPtr (*GDExtensionInterfaceDictionaryOperatorIndex)(GDExtensionTypePtr p_self, GDExtensionConstVariantPtr p_key);
typedef GDExtensionVariantPtr (*GDExtensionInterfaceDictionaryOperatorIndexConst)(GDExtensionConstTypePtr p_self, GDExtensionConstVariantPtr p_key);

/* Objects and references. */
typedef void (*GDExtensionInterfaceObjectMethodBindCall)(GDExtensionMethodBindPtr p_method_bind, GDExtensionObjectPtr p_instance, const GDExtensionConstVariantPtr *p_args, GDExtensionInt p_arg_count, GDExtensionUninitializedVariantPtr r_ret, GDExtensionCallError *r_error);
/* Skips Variants and their checks, so each argument must have the engine's exact encoding:
   integers are passed as int64_t and floats as double, whatever width the method declares. A
   pointer to a 4-byte float would be read past its end. */
typedef void (*GDExtensionInterfaceObjectMethodBindPtrcall)(GDExtensionMethodBindPtr p_method_bind, GDExtensionObjectPtr p_instance, const GDExtensionConstTypePtr *p_args, GDExtensionTypePtr r_ret);
typedef void (*GDExtensionInterfaceObjectDestroy)(GDExtensionObjectPtr p_o);
/* The engine keeps ownership of the singleton; the caller only borrows it. */
typedef GDExtensionObjectPtr (*GDExtensionInterfaceGlobalGetSingleton)(GDExtensionConstStringNamePtr p_name);
typedef void *(*GDExtensionInterfaceObjectGetInstanceBinding)(GDExtensionObjectPtr p_o, void *p_token, const GDExtensionInstanceBindingCallbacks *p_callbacks);
typedef void (*GDExtensionInterfaceObjectSetInstanceBinding)(GDExtensionObjectPtr p_o, void *p_token, void *p_binding, const GDExtensionInstanceBindingCallbacks *p_callbacks);
typedef void (*GDExtensionInterfaceObjectFreeInstanceBinding)(GDExtensionObjectPtr p_o, void *p_token);
typedef void (*GDExtensionInterfaceObjectSetInstance)(GDExtensionObjectPtr p_o, GDExtensionConstStringNamePtr p_classname, GDExtensionClassInstancePtr p_instance);
/* r_class_name is constructed only when the result is nonzero, so destroy it only then. */
typedef GDExtensionBool (*GDExtensionInterfaceObjectGetClassName)(GDExtensionConstObjectPtr p_object, GDExtensionClassLibraryPtr p_library, GDExtensionUninitializedStringNamePtr r_class_name);
/* p_class_tag comes from ClassdbGetClassTag. The result is null when the object is not of that
   class. */
typedef GDExtensionObjectPtr (*GDExtensionInterfaceObjectCastTo)(GDExtensionConstObjectPtr p_object, void *p_class_tag);
typedef GDExtensionObjectPtr (*GDExtensionInterfaceObjectGetInstanceFromId)(GDObjectInstanceID p_instance_id);
typedef GDObjectInstanceID (*GDExtensionInterfaceObjectGetInstanceId)(GDExtensionConstObjectPtr p_object);
typedef GDExtensionObjectPtr (*GDExtensionInterfaceRefGetObject)(GDExtensionConstRefPtr p_ref);
/* Lets go of the object held before and takes a reference to the new one, so it can end the old
   object's life. */
typedef void (*GDExtensionInterfaceRefSetObject)(GDExtensionRefPtr p_ref, GDExtensionObjectPtr p_object);

/* Callables. */
typedef void (*GDExtensionInterfaceCallableCustomCreate2)(GDExtensionUninitializedTypePtr r_callable, GDExtensionCallableCustomInfo2 *p_callable_custom_info);
typedef void *(*GDExtensionInterfaceCallableCustomGetUserData)(GDExtensionConstTypePtr p_callable, void *p_token);

/* Class database. */
typedef GDExtensionObjectPtr (*GDExtensionInterfaceClassdbConstructObject2)(GDExtensionConstStringNamePtr p_classname);
/* All three parts have to match: class, method and hash. A null result means the engine has no
   such method in a compatible form, and it must not reach the call functions. */
typedef GDExtensionMethodBindPtr (*GDExtensionInterfaceClassdbGetMethodBind)(GDExtensionConstStringNamePtr p_classname, GDExtensionConstStringNamePtr p_methodname, GDExtensionInt p_hash);
typedef void *(*GDExtensionInterfaceClassdbGetClassTag)(GDExtensionConstStringNamePtr p_classname);
/* The parent class has to be registered before its children, and the class before its methods,
   properties and signals. */
typedef void (*GDExtensionInterfaceClassdbRegisterExtensionClass5)(GDExtensionClassLibraryPtr p_library, GDExtensionConstStringNamePtr p_class_name, GDExtensionConstStringNamePtr p_parent_class_name, const GDExtensionClassCreationInfo5 *p_extension_funcs);
typedef void (*GDExtensionInterfaceClassdbRegisterExtensionClassMethod)(GDExtensionClassLibraryPtr p_library, GDExtensionConstStringNamePtr p_class_name, const GDExtensionClassMethodInfo *p_method_info);
typedef void (*GDExtensionInterfaceClassdbRegisterExtensionClassIntegerConstant)(GDExtensionClassLibraryPtr p_library, GDExtensionConstStringNamePtr p_class_name, GDExtensionConstStringNamePtr p_enum_name, GDExtensionConstStringNamePtr p_constant_name, GDExtensionInt p_constant_value, GDExtensionBool p_is_bitfield);
/* The setter and getter are given by name, so the methods they name should be registered first. */
typedef void (*GDExtensionInterfaceClassdbRegisterExtensionClassProperty)(GDExtensionClassLibraryPtr p_library, GDExtensionConstStringNamePtr p_class_name, const GDExtensionPropertyInfo *p_info, GDExtensionConstStringNamePtr p_setter, GDExtensionConstStringNamePtr p_getter);
typedef void (*GDExtensionInterfaceClassdbRegisterExtensionClassSignal)(GDExtensionClassLibraryPtr p_library, GDExtensionConstStringNamePtr p_class_name, GDExtensionConstStringNamePtr p_signal_name, const GDExtensionPropertyInfo *p_argument_info, GDExtensionInt p_argument_count);
/* Runs in the opposite order of registration: derived classes go before the class they inherit
   from. */
typedef void (*GDExtensionInterfaceClassdbUnregisterExtensionClass)(GDExtensionClassLibraryPtr p_library, GDExtensionConstStringNamePtr p_class_name);

/* Engine classes' helpers: native struct sizes, file and image bytes, and
 * the editor's list of extension plug-ins. */
typedef uint64_t (*GDExtensionInterfaceGetNativeStructSize)(GDExtensionConstStringNamePtr p_name);
typedef void (*GDExtensionInterfaceFileAccessStoreBuffer)(GDExtensionObjectPtr p_instance, const uint8_t *p_src, uint64_t p_length);
/* Returns the number of bytes actually read, which is less than p_length near the end of the file;
   the rest of p_dst is then not file data. */
typedef uint64_t (*GDExtensionInterfaceFileAccessGetBuffer)(GDExtensionConstObjectPtr p_instance, uint8_t *p_dst, uint64_t p_length);
/* The writable form, which detaches the pixel data if it is shared; the const form below reads it
   in place. */
typedef uint8_t *(*GDExtensionInterfaceImagePtrw)(GDExtensionObjectPtr p_instance);
typedef const uint8_t *(*GDExtensionInterfaceImagePtr)(GDExtensionObjectPtr p_instance);
typedef void (*GDExtensionInterfaceEditorAddPlugin)(GDExtensionConstStringNamePtr p_class_name);
/* Undoes EditorAddPlugin for the same class name and belongs before that class is unregistered. */
typedef void (*GDExtensionInterfaceEditorRemovePlugin)(GDExtensionConstStringNamePtr p_class_name);

#ifdef __cplusplus
}
#endif

#endif /* QW_GODOT_GDEXTENSION_ABI_H */
