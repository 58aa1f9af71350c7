// Turns an exception caught at a routine's boundary into a filled status.
// Runs on the catching thread and touches only its status.
#ifndef VORQUAL_DLBOOST_H
#define VORQUAL_DLBOOST_H

#include <new>
#include <stdexcept>

#include "dlcommon.h"

#include <boost/interprocess/exceptions.hpp>
#include <boost/regex/pattern_except.hpp>
#include <boost/system/system_error.hpp>
#include <boost/thread/exceptions.hpp>

int dl_boost_catch(const boost::system::system_error& e, int debug, dl::Status* status,
                   const char* routine, const char* file, int line);
int dl_boost_catch(const boost::thread_interrupted& e, int debug, dl::Status* status,
                   const char* routine, const char* file, int line);
int dl_boost_catch(const boost::interprocess::interprocess_exception& e, int debug,
                   dl::Status* status, const char* routine, const char* file, int line);
int dl_boost_catch(const boost::regex_error& e, int debug, dl::Status* status,
                   const char* routine, const char* file, int line);
int dl_boost_catch(const std::bad_alloc& e, int debug, dl::Status* status, const char* routine,
                   const char* file, int line);
int dl_boost_catch(const std::exception& e, int debug, dl::Status* status, const char* routine,
                   const char* file, int line);
int dl_boost_catch(const void* unknown, int debug, dl::Status* status, const char* routine,
                   const char* file, int line);

// The catch clauses of a routine that calls into Boost or the standard
// library, in the order the kinds must be caught.
#define DL_BOOST_CATCH(debug, status)                                                    \
  catch (const boost::system::system_error& e_) {                                        \
    return dl_boost_catch(e_, (debug), (status), __func__, __FILE__, __LINE__);          \
  }                                                                                      \
  catch (const boost::thread_interrupted& e_) {                                          \
    return dl_boost_catch(e_, (debug), (status), __func__, __FILE__, __LINE__);          \
  }                                                                                      \
  catch (const boost::interprocess::interprocess_exception& e_) {                        \
    return dl_boost_catch(e_, (debug), (status), __func__, __FILE__, __LINE__);          \
  }                                                                                      \
  catch (const boost::regex_error& e_) {                                                 \
    return dl_boost_catch(e_, (debug), (status), __func__, __FILE__, __LINE__);          \
  }                                                                                      \
  catch (const std::bad_alloc& e_) {                                                     \
    return dl_boost_catch(e_, (debug), (status), __func__, __FILE__, __LINE__);          \
  }                                                                                      \
  catch (const std::exception& e_) {                                                     \
    return dl_boost_catch(e_, (debug), (status), __func__, __FILE__, __LINE__);          \
  }                                                                                      \
  catch (...) {                                                                          \
    return dl_boost_catch(static_cast<const void*>(nullptr), (debug), (status), __func__, \
                          __FILE__, __LINE__);                                           \
  }

#endif
